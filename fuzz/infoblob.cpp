// A configuration's INFOBLOB text: price identifiers, their mask, the
// description target and font.

#include "db/options.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kerv::db::TOpcjeGImp o;
  kerv::db::WczytajInfoBlob(o, std::string_view(reinterpret_cast<const char*>(data), size));
  // Bit 1 is set in every case, and only bits 0 to 5 come from the text.
  if ((o.MaskaCenOpisu & 2) == 0 || (o.MaskaCenOpisu & ~0x3F) != 0) std::abort();
  if (!o.CzcionkaOpisu) std::abort();
  return 0;
}
