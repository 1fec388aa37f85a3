#pragma once
// The kinds of trade documents in the source register (R3_ACCOUNT_DOCUMENTS)
// and the kind lists that the invoice phases put into their queries: receipts
// belong to them only when the CRM has the contractor that stands for them.

#include <cstdint>
#include <string>

namespace kerv::phases {

/// DOC_KIND_ID of the source register.
inline constexpr std::int32_t kRodzajFZ = 3;  ///< purchase invoice (GM_FZ)
inline constexpr std::int32_t kRodzajFS = 4;  ///< sales invoice (GM_FS)
inline constexpr std::int32_t kRodzajKZ = 5;  ///< purchase correction (GM_KZ)
inline constexpr std::int32_t kRodzajKS = 6;  ///< sales correction (GM_KS)
inline constexpr std::int32_t kRodzajPA = 7;  ///< receipt (GM_FS)

/// Mapping-cache list of invoices: source account-document id -> CRM invoice id.
inline constexpr int kListaFaktur = 2;
/// IMPEKSP table numbers of invoice headers and invoice items.
inline constexpr std::int32_t kTabelaFaktur = 4;
inline constexpr std::int32_t kTabelaPozycjiFaktur = 3;

/// "( 3, 5, 4, 6 )", with ", 7" before the closing bracket when the default
/// contractor (the one of receipts) is known.
std::string ListaRodzajowFaktur(bool znanyKontrahentDomyslny);
/// "( 4 )", or "( 4, 7 )" when the default contractor is known.
std::string ListaRodzajowSprzedazy(bool znanyKontrahentDomyslny);
/// The documents of the run's warehouses, or bound to none:
/// "(D.MAGAZYNOWY <> 1) OR (D.MAGNUM in (list))" for the table alias D.
std::string WarunekMagazynowFaktury(const char* dokument, const std::string& listaMagazynow);

}  // namespace kerv::phases
