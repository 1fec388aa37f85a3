/*
 * Builds the SQL fragments the invoice phases paste into their queries: bracketed lists of
 * document kinds, with receipts appended on request, and a warehouse filter.
 */
#include "phases/trade/invoice_kinds.h"

#include <initializer_list>

namespace kerv::phases {

namespace {

std::string lista(std::initializer_list<std::int32_t> rodzaje, bool zParagonami) {
  std::string s = "( ";
  bool pierwszy = true;
  // Puts a separator before every item but the first, so {4} with receipts gives "( 4, 7 )".
  auto dodaj = [&](std::int32_t r) {
    if (!pierwszy) s += ", ";
    pierwszy = false;
    s += std::to_string(r);
  };
  for (std::int32_t r : rodzaje) dodaj(r);
  if (zParagonami) dodaj(kRodzajPA);
  return s + " )";
}

}  // namespace

std::string ListaRodzajowFaktur(bool znanyKontrahentDomyslny) {
  return lista({kRodzajFZ, kRodzajKZ, kRodzajFS, kRodzajKS}, znanyKontrahentDomyslny);
}

std::string ListaRodzajowSprzedazy(bool znanyKontrahentDomyslny) {
  return lista({kRodzajFS}, znanyKontrahentDomyslny);
}

std::string WarunekMagazynowFaktury(const char* dokument, const std::string& listaMagazynow) {
  const std::string d(dokument);
  // A document not flagged as a warehouse one passes whatever its MAGNUM holds.
  return "(" + d + ".MAGAZYNOWY <> 1) OR (" + d + ".MAGNUM in (" + listaMagazynow + "))";
}

}  // namespace kerv::phases
