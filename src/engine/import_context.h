#pragma once
// The state of one import run that the phases share with the import thread:
// the options copy, the database modules, the stop request, the run log, the
// mapping cache, the selected warehouses, the import start date, the thread's
// source queries, the progress counter and the before/after hooks.

#include "db/crm_module.h"
#include "db/import_cache.h"
#include "db/metadata.h"
#include "db/options.h"
#include "db/query.h"
#include "db/source_module.h"
#include "engine/query_read_ahead.h"
#include "engine/record_report.h"
#include "engine/run_log.h"
#include "platform/datetime.h"
#include "platform/window.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kerv::phases {
class TMagazyny;  // the selected-warehouse set, built by the warehouses phase
}

namespace kerv::engine {

/// Hook indexes of PrzedImportem / PoImporcie (3 is not used).
inline constexpr int HAK_IMPORT = 0;
inline constexpr int HAK_TOWARY = 1;
inline constexpr int HAK_STANYMAG = 2;
inline constexpr int HAK_KONTRAHENT = 4;
inline constexpr int HAK_KONTAKTY = 5;
inline constexpr int HAK_FAKHEAD = 6;
inline constexpr int HAK_FAKDETAIL = 7;
inline constexpr int HAK_FAKWPLATY = 8;
inline constexpr int HAK_MAGHEAD = 9;
inline constexpr int HAK_MAGDETAIL = 10;

/// Procedure name suffix of a hook index; std::invalid_argument for an unused index.
std::string SufiksHaka(int indeks);

/// The import start date for a look-back period: n < 0 gives today + n days;
/// otherwise the first day of the month n months before the current one, or
/// the day before the year 1 when that month would come earlier.
DateTime WyznaczDataOd(std::int32_t okresAnalizy, DateTime dzis);

/// Progress within a phase: position, total, and the positions between two reports.
struct TPostep {
  std::int32_t pozycja = 0;
  std::int32_t suma = 0;
  std::int32_t krok = 0;
};

class TKontekstImportu {
 public:
  TKontekstImportu(db::TDMIW& crm, db::TDMImport& zrodlo, platform::Handle oknoHosta);
  ~TKontekstImportu();
  TKontekstImportu(const TKontekstImportu&) = delete;
  TKontekstImportu& operator=(const TKontekstImportu&) = delete;

  /// Copies the options and takes the log settings (directory, detailed log, branch) from them.
  void UstawOpcje(const db::TOpcjeGImp& opcje);

  /// The stop request: set by TERMINATE (any thread), by a failing phase or by the run.
  void Zatrzymaj() { stop_.store(true, std::memory_order_relaxed); }
  bool Zatrzymano() const { return stop_.load(std::memory_order_relaxed); }

  /// Creates the thread's source queries (the configuration query only with MaBazeKonfig).
  void UtworzZapytania();
  /// Forgets the rows of the main, contractor, goods and settlement queries.
  void ZamknijZapytania();

  /// Calls SP_ON_BEFORE_I / SP_ON_AFTER_I + the suffix of the index with the
  /// configuration id, commits, writes "Before: " / "After: " + result + " " +
  /// message as a run-log line and returns ORESULT (bit 0 of a before-hook's
  /// result means "skip"). Errors reach the caller.
  std::int32_t PrzedImportem(int indeks, std::string& komunikat);
  std::int32_t PoImporcie(int indeks, std::string& komunikat);

  platform::Handle OknoHosta() const { return Log.OknoHosta(); }

  db::TDMIW& Crm;
  db::TDMImport& Zrodlo;
  /// The source's and the CRM's own tables and columns, read once per run:
  /// what a phase may use beyond what these databases are promised to have.
  db::Metadata MetadaneZrodla;
  db::Metadata MetadaneCrm;
  db::TOpcjeGImp Opcje;
  TLogImportu Log;
  /// The records the run leaves out or removes, for a host that asked for them;
  /// its archived and deleted records wait for the CRM write transaction's commit.
  TRaportRekordow Rekordy;
  db::TImportCache Cache;
  /// Created by the warehouses phase; empty until then.
  std::shared_ptr<phases::TMagazyny> Magazyny;
  DateTime DataOd;
  std::int32_t IdKontrahentaDomyslnego = -1;
  /// Highest source document id the invoice headers phase read in this run
  /// (0: none); the later invoice phases read no document above it. The
  /// warehouse document headers phase sets it anew for the items phase.
  std::int32_t fMaxIdFakHead = 0;
  TPostep Postep;
  /// Counts the phases the frame has started in this run, so that what a phase
  /// reads once (the VAT rates) is read again by the next one.
  std::uint32_t NumerFazy = 0;
  /// The VAT texts by rate id as the goods import read them, and the phase they were read in.
  std::map<std::int32_t, std::string> StawkiVat;
  std::optional<std::uint32_t> FazaStawekVat;

  // The thread's source queries, created at the start of the run.
  std::unique_ptr<db::Query> ZapytanieZrodlowe;
  std::unique_ptr<db::Query> ZapytanieKonfiguracji;  ///< only with MaBazeKonfig
  std::unique_ptr<db::Query> ZapytanieKontrahentow;
  std::unique_ptr<db::Query> ZapytanieTowarow;
  std::unique_ptr<db::Query> ZapytanieRozliczen;
  std::unique_ptr<db::Query> ZapytaniePracownikow;
  /// The next phase's query, read ahead while the current phase runs (see the run order).
  TOdczytyNaprzod OdczytNaprzod;

 private:
  std::int32_t hak(const char* przedrostek, const char* slowo, int indeks, std::string& komunikat);

  std::atomic<bool> stop_{false};
};

}  // namespace kerv::engine
