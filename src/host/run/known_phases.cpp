/*
 * Holds the host's fixed tables of import phases and of the option bits that bring them into a
 * run, and answers lookups against them. A PhaseInfo row is found by its enum value, by its
 * record-channel key, by its run-log title or by its name in a missing-phase report. The text
 * lookups scan the rows in run order and return the first exact match. availableImportOptions
 * joins the option table to kWorkerPhases, so an option survives only when the worker carries
 * every phase it lists.
 */
#include "host/run/known_phases.h"

#include "engine/host_messages.h"

#include <algorithm>
#include <array>

namespace kerv::host {

namespace {

using P = Phase;

// phaseOfMissingLine strips exactly this prefix, trailing space included, before comparing the
// rest with each row's missingName.
constexpr std::string_view kMissingPrefix = "Brak etapu importu: ";

// Per phase: its enum, name, short name, record key, removes, archives, code, title, missing name.
const std::array<PhaseInfo, 17> kPhases{{
    {P::Warehouses, "Warehouses", "Warehouses", "warehouses", false, false, 502,
     "Import magazynów...", "magazyny"},
    {P::Employees, "Employees and operators", "Employees", "employees", false, false, 534,
     "Kojarzenie pracowników i operatorów ...", "pracownicy i operatorzy"},
    {P::RemovedGoods, "Removed goods", "Removed goods", "removed-goods", true, true, 502,
     "Analiza usuniętych towarów ...", "archiwizacja towarów"},
    {P::Goods, "Goods", "Goods", "goods", false, false, 502,
     "Rozpoczynam import towarów...", "towary"},
    {P::PicturesAndDescriptions, "Pictures and descriptions", "Pictures", "pictures", false, false, 502,
     "Rozpoczynam import zdjęć i opisów do towarów...", "zdjęcia i opisy towarów"},
    {P::Stock, "Stock levels", "Stock levels", "stock", false, false, 537,
     "Rozpoczynam import stanów magazynowowych...", "stany magazynowe"},
    {P::Contractors, "Contractors", "Contractors", "contractors", false, false, 503,
     "Rozpoczynam import kontrahentów...", "kontrahenci"},
    {P::RemovedContractors, "Removed contractors", "Removed contr.", "removed-contractors", true, true, 503,
     "Analiza usuniętych kontrahentów ...", "archiwizacja kontrahentów"},
    {P::Contacts, "Contact persons", "Contacts", "contacts", false, false, 504,
     "Rozpoczynam import kontaktów...", "osoby kontaktowe"},
    {P::InvoicesOfRemovedContractors, "Invoices of removed contractors", "Inv. of removed", "invoices-of-removed-contractors", true, false, 516,
     "Rozpoczynam usuwanie faktur dla usuniętych kontrahentów", "faktury usuniętych kontrahentów"},
    {P::InvoiceHeaders, "Invoice headers", "Invoice headers", "invoice-headers", false, false, 516,
     "Rozpoczynam pobieranie informacji o rejestrach sprzedaży...", "nagłówki faktur"},
    {P::InvoiceItems, "Invoice items", "Invoice items", "invoice-items", false, false, 516,
     "Rozpoczynam import elementów faktur...", "pozycje faktur"},
    {P::Payments, "Payments", "Payments", "payments", false, false, 517,
     "Rozpoczynam import zapisów księgowych do faktur...", "wpłaty faktur"},
    {P::RemovedInvoices, "Removed and changed invoices", "Removed invoices", "removed-invoices", true, false, 530,
     "Rozpoczynam usuwanie faktur skasowanych lub zmodyfikowanych ...", "usunięte i zmienione faktury"},
    {P::RemovedWarehouseDocuments, "Removed warehouse documents", "Removed wh. docs", "removed-warehouse-documents", true, false, 532,
     "Analiza usuniętych dokumentów magazynowych ...", "usunięte dokumenty magazynowe"},
    {P::WarehouseDocumentHeaders, "Warehouse document headers", "Wh. doc headers", "warehouse-document-headers", false, false, 532,
     "Import nagłówków dokumentów magazynowych...", "nagłówki dokumentów magazynowych"},
    {P::WarehouseDocumentItems, "Warehouse document items", "Wh. doc items", "warehouse-document-items", false, false, 533,
     "Import pozycji dokumentów magazynowych...", "pozycje dokumentów magazynowych"},
}};

// The groups of a run and the options that bring them in.
constexpr Phase kGoodsPhases[] = {P::Warehouses, P::Goods};
// A phase may sit in several groups (Warehouses is in five); availableImportOptions checks each
// group on its own, so a repeat changes nothing there.
constexpr Phase kContractorPhases[] = {P::Contractors};
constexpr Phase kContactPhases[] = {P::Employees, P::Contacts};
constexpr Phase kInvoicePhases[] = {P::Warehouses,   P::InvoicesOfRemovedContractors, P::InvoiceHeaders,
                                    P::InvoiceItems, P::Payments,                     P::RemovedInvoices};
constexpr Phase kWarehouseDocumentPhases[] = {P::Warehouses, P::RemovedWarehouseDocuments,
                                              P::WarehouseDocumentHeaders, P::WarehouseDocumentItems};
constexpr Phase kStockPhases[] = {P::Warehouses, P::Stock};
constexpr Phase kGoodsArchivingPhases[] = {P::Warehouses, P::RemovedGoods};
constexpr Phase kContractorArchivingPhases[] = {P::RemovedContractors};
// Shared by bits 29 and 30, so both options are available exactly when the pictures phase is.
constexpr Phase kPicturePhases[] = {P::PicturesAndDescriptions};

// Each bit is a position in the OPCJEIMPORTU mask, from 1 to 30, so the shift in
// availableImportOptions stays inside an unsigned 32-bit value.
const ImportOption kOptions[] = {
    {1, "ImportTowarow", kGoodsPhases},
    {2, "ImportKontrahentow", kContractorPhases},
    {3, "ImportKontaktow", kContactPhases},
    {4, "ImportDokumentowHandlowych", kInvoicePhases},
    {21, "ImportDokumentowWM", kWarehouseDocumentPhases},
    {22, "ImportStanow", kStockPhases},
    {25, "ArchiwizacjaTowarow", kGoodsArchivingPhases},
    {26, "ArchiwizacjaKontrahentow", kContractorArchivingPhases},
    {29, "ImportZdjec", kPicturePhases},
    {30, "ImportOpisow", kPicturePhases},
};

// Only spaces and tabs are dropped; trailing blanks and a carriage return stay, so the rest of a
// line must match its row byte for byte.
std::string_view withoutLeadingBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

std::span<const PhaseInfo> allPhases() { return kPhases; }

// Indexes by the enum's value, so kPhases must keep one row per enumerator in the enum's order:
// Phase::Stock, the sixth enumerator, is kPhases[5].
const PhaseInfo& phaseInfo(Phase phase) { return kPhases[static_cast<std::size_t>(phase)]; }

// An unknown key gives nullopt.
std::optional<Phase> phaseOfKey(std::string_view key) {
  for (const PhaseInfo& p : kPhases)
    if (key == p.key) return p.phase;
  return std::nullopt;
}

std::optional<Phase> phaseOfTitle(std::string_view line) {
  line = withoutLeadingBlanks(line);
  for (const PhaseInfo& p : kPhases)
    if (line == p.title) return p.phase;
  // The pictures phase words its title by which of its two options are on.
  if (line == "Rozpoczynam import zdjęć towarów..." || line == "Rozpoczynam import opisów do towarów...")
    return P::PicturesAndDescriptions;
  return std::nullopt;
}

// A line without the prefix, or whose remainder equals no row's missingName exactly, gives
// nullopt.
std::optional<Phase> phaseOfMissingLine(std::string_view line) {
  line = withoutLeadingBlanks(line);
  if (!line.starts_with(kMissingPrefix)) return std::nullopt;
  line.remove_prefix(kMissingPrefix.size());
  for (const PhaseInfo& p : kPhases)
    if (line == p.missingName) return p.phase;
  return std::nullopt;
}

// Names a code rather than a row, and several rows carry the same code (502 on four of them), so
// one name covers a group. Any code not in the switch falls to the default: 999 gives "Phase 999".
std::string phaseCodeName(int code) {
  switch (code) {
    case engine::ETAP_TOWARY: return "Warehouses and goods";
    case engine::ETAP_KONTRAHENCI: return "Contractors";
    case engine::ETAP_KONTAKTY: return "Contact persons";
    case engine::ETAP_FAKTURY: return "Invoices";
    case engine::ETAP_WPLATY: return "Payments";
    case engine::ETAP_USUNIETE_FAKTURY: return "Removed and changed invoices";
    case engine::ETAP_DOKUMENTY_WM: return "Warehouse documents";
    case engine::ETAP_POZYCJE_WM: return "Warehouse document items";
    case engine::ETAP_PRACOWNICY: return "Employees and operators";
    case engine::ETAP_STANY: return "Stock levels";
    default: return "Phase " + std::to_string(code);
  }
}

std::span<const ImportOption> importOptions() { return kOptions; }

bool workerHasPhase(Phase phase) {
  return std::find(std::begin(kWorkerPhases), std::end(kWorkerPhases), phase) != std::end(kWorkerPhases);
}

// Works on the unsigned pattern of the mask, so the complemented shift never touches a signed
// value. Bits that no option names, and bits of options whose phases are all carried, pass through
// unchanged; with every phase carried, any mask comes back as it went in.
std::int32_t availableImportOptions(std::int32_t mask) {
  auto bits = static_cast<std::uint32_t>(mask);
  for (const ImportOption& o : kOptions)
    if (!std::all_of(o.phases.begin(), o.phases.end(), workerHasPhase)) bits &= ~(std::uint32_t{1} << o.bit);
  return static_cast<std::int32_t>(bits);
}

}  // namespace kerv::host
