#pragma once
// The import phases as the host program knows them: their names, the phase
// codes the worker announces them with, the title line each one starts its
// part of the run log with, the OPCJEIMPORTU bits that bring them into a run,
// and which of them kerv-import-worker carries today.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kerv::host {

/// The phases of a run, in the order the worker calls them.
enum class Phase {
  Warehouses,
  Employees,
  RemovedGoods,
  Goods,
  PicturesAndDescriptions,
  Stock,
  Contractors,
  RemovedContractors,
  Contacts,
  InvoicesOfRemovedContractors,
  InvoiceHeaders,
  InvoiceItems,
  Payments,
  RemovedInvoices,
  RemovedWarehouseDocuments,
  WarehouseDocumentHeaders,
  WarehouseDocumentItems,
};

/// The phases kerv-import-worker carries now. Whoever registers a new phase in
/// the worker (src/phases/registry.cpp) adds it here as well: `kerv-import demo`
/// switches on exactly the options whose phases are all listed, because a run
/// with an option whose phase is missing stops with "Brak etapu importu: ...".
inline constexpr Phase kWorkerPhases[] = {
    Phase::Warehouses,
    Phase::Employees,
    Phase::RemovedGoods,
    Phase::Goods,
    Phase::PicturesAndDescriptions,
    Phase::Stock,
    Phase::Contractors,
    Phase::RemovedContractors,
    Phase::Contacts,
    Phase::InvoicesOfRemovedContractors,
    Phase::InvoiceHeaders,
    Phase::InvoiceItems,
    Phase::Payments,
    Phase::RemovedInvoices,
    Phase::RemovedWarehouseDocuments,
    Phase::WarehouseDocumentHeaders,
    Phase::WarehouseDocumentItems,
};

struct PhaseInfo {
  Phase phase;
  const char* name;         ///< English name shown by kerv-import
  const char* shortName;    ///< at most 16 characters, for narrow tables
  const char* key;          ///< the phase's key in the worker's record channel
  bool removes;             ///< it archives or deletes CRM records instead of importing
  bool archives;            ///< what it removes, it archives (otherwise deletes)
  int code;                 ///< the phase code of KOMUNIKAT_ETAP before it
  const char* title;        ///< UTF-8: the run-log line the phase starts with
  const char* missingName;  ///< UTF-8: its name in the worker's "Brak etapu importu: " report
};

/// Every phase, in run order.
std::span<const PhaseInfo> allPhases();
const PhaseInfo& phaseInfo(Phase phase);

/// The phase of a key of the record channel ("invoice-headers").
std::optional<Phase> phaseOfKey(std::string_view key);
/// The phase a run-log line (UTF-8, leading blanks ignored) is the title of.
std::optional<Phase> phaseOfTitle(std::string_view line);
/// The phase named by a "Brak etapu importu: <name>" line, if it is one.
std::optional<Phase> phaseOfMissingLine(std::string_view line);

/// A name for a phase code of KOMUNIKAT_ETAP ("Warehouses and goods" for 502); "Phase <code>" for an unknown one.
std::string phaseCodeName(int code);

/// An option bit of OPCJEIMPORTU that brings phases into a run, and those phases.
struct ImportOption {
  int bit;
  const char* name;  ///< the option's field name in the worker's options record
  std::span<const Phase> phases;
};
std::span<const ImportOption> importOptions();

/// True when the worker carries the phase (kWorkerPhases).
bool workerHasPhase(Phase phase);

/// `mask` with every phase option bit cleared whose phases the worker does not all carry.
std::int32_t availableImportOptions(std::int32_t mask);

}  // namespace kerv::host
