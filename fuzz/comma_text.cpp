// Comma text as the configuration keeps it: the INFOBLOB items with the
// look-up of name=value items (a name taken from the input), and the list of
// warehouse numbers (MAGAZYNDEF), which must come back from the list of names
// the warehouses phase writes.

#include "db/options.h"
#include "phases/master/warehouses.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto items = kerv::db::podzielTekstPrzecinkowy(input);
  // Every item but a trailing empty one takes at least one byte of the text.
  if (items.size() > input.size() + 1) std::abort();
  std::size_t bytes = 0;
  for (const auto& item : items) bytes += item.size();
  if (bytes > input.size()) std::abort();
  for (const auto& item : items) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string value = kerv::db::wartoscPozycji(items, std::string_view(item).substr(0, eq));
    if (value.size() > input.size()) std::abort();
  }
  kerv::db::wartoscPozycji(items, "C_OPIS_FONT");

  const auto numbers = kerv::phases::NumeryMagazynow(input);
  kerv::phases::TMagazyny set;
  for (const auto& n : numbers) set.Dodaj(n, 1);
  if (set.Ilosc() != static_cast<std::int32_t>(numbers.size())) std::abort();
  if (!numbers.empty() && kerv::phases::NumeryMagazynow(set.ListaNazw()) != numbers) std::abort();
  return 0;
}
