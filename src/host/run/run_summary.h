#pragma once
// What one import run did, gathered from the worker's reports as they arrive:
// its phases with their counts, times and progress, the rejections and errors,
// the log folder; the outcome and exit code; the end-of-run table, the JSON
// summary and the rejections file. Texts here are UTF-8.

#include "host/run/known_phases.h"
#include "host/run/summary_files.h"
#include "host/run/worker_records.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerv::host {

using Clock = std::chrono::steady_clock;

/// Counters of one summary line, label (as written, UTF-8) and value, in line order.
using Counters = std::vector<std::pair<std::string, std::int64_t>>;

/// A phase's counter line such as "  Nowych: 5, starych: 2, zaktualizowanych: 1": the
/// number of leading blanks (batch and page lines are indented deeper than the
/// phase's total) and its counters. Nothing for any other line.
struct CounterLine {
  std::size_t indent = 0;
  Counters counters;
};
std::optional<CounterLine> parseCounterLine(std::string_view line);

/// a + b held at the limits of the type instead of overflowing: the numbers
/// come from the worker's reports, and no report may break the host's sums.
inline std::int64_t addCounts(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b < 0 ? INT64_MIN : INT64_MAX;
}

/// New, unchanged, updated, rejected and skipped records, and the records a
/// removal phase archived or deleted. Every counter other than the first three
/// counts records left out of the CRM: those the phase passes over on purpose
/// ("pominięto", "pusta nazwa (pominiety)") as skipped, the others as rejected;
/// batches deferred to a later batch ("przet. w nast. etapie") are neither.
struct PhaseCounts {
  std::int64_t created = 0;
  std::int64_t unchanged = 0;
  std::int64_t updated = 0;
  std::int64_t rejected = 0;
  std::int64_t skipped = 0;
  std::int64_t removed = 0;  ///< archived or deleted (removal phases)
  std::int64_t leftOut() const { return addCounts(rejected, skipped); }
  std::int64_t total() const { return addCounts(addCounts(created, unchanged), addCounts(updated, leftOut())); }
};
PhaseCounts countsOf(const Counters& counters);

/// What the worker's record channel listed for a phase.
struct RecordTally {
  std::int64_t rejected = 0, skipped = 0, archived = 0, deleted = 0;
  std::int64_t counted = 0;  ///< rejected and skipped ones its counter line counts
};

/// One phase of the run as the host saw it.
struct PhaseRecord {
  int code = 0;                ///< phase code announced before it
  std::optional<Phase> phase;  ///< known from its title line
  std::string name;
  Clock::time_point started{};
  Clock::time_point ended{};  ///< set when it finished or was given up
  bool finished = false;
  std::vector<CounterLine> counterLines;
  std::string result;  ///< the closing line of a phase without counters ("Stany: 6 : ...", "Usunięto: 3")
  std::int64_t total = 0;           ///< progress total of the query being processed
  std::int64_t position = 0;        ///< progress position in it
  std::int64_t rowsBefore = 0;      ///< rows of the phase's earlier queries
  Clock::time_point totalSince{};   ///< when the current total arrived
  int rejections = 0;               ///< distinct rejection texts first reported in this phase
  int errors = 0;
  bool active = false;              ///< it reported anything of its own (a stopped run announces one more)
  bool recordsListed = false;       ///< the worker lists its records (the record channel was open)
  RecordTally records;

  bool hasCounts() const { return !counterLines.empty(); }
  bool removes() const { return phase && phaseInfo(*phase).removes; }
  /// The counters of the phase: its total line, or when it stopped before writing
  /// one, the sum of the lines it did write at the shallowest level.
  Counters counters() const;
  /// Its counts. Where the records are listed and agree with the counters, rejected
  /// and skipped are the listed ones (a record left out because of the
  /// configuration is skipped, whatever counter counts it; one the counter line
  /// misses is counted too).
  PhaseCounts counts() const;
  /// The listed records the counters count are as many as the counters say (true
  /// for a phase whose records are not listed).
  bool recordsMatch() const;
  /// Archived or deleted records by its closing line ("Usunięto: 10 towarów");
  /// nothing for a phase that removes none or has not closed.
  std::optional<std::int64_t> removedCount() const;
  /// Rows handled: the counts' total when the phase wrote counters, otherwise the progress reports.
  std::int64_t rows() const;
  double seconds(Clock::time_point now) const;
};

struct Rejection {
  std::string phase;
  std::string text;
};

/// How a run ended, each with its exit code.
enum class RunOutcome {
  Completed,   ///< 0: the worker reported the run done
  Skipped,     ///< 0: the CRM's before-hook said to skip the run
  Failed,      ///< 1: an error report, or the run ended without its closing line
  Stopped,     ///< 3: stopped on request (Ctrl-C, SIGTERM)
  Busy,        ///< 4: another import of the configuration is running
  NotStarted,  ///< 5: the worker could not be started or refused START
  WorkerDied,  ///< 6: the worker process ended in the middle of the protocol
  WorkerHung,  ///< 7: the worker stopped answering
};
int exitCodeOf(RunOutcome outcome);
/// The outcome's word in the JSON summary: "completed", "worker-died", ...
const char* outcomeName(RunOutcome outcome);
/// The outcome for a person: "completed", "broken off: the worker died", ...
const char* outcomeText(RunOutcome outcome);

/// The run as the worker's reports describe it.
class RunRecord {
 public:
  /// What a reported line did to the list of phases.
  enum class LineEffect { None, Renamed, NewPhase };

  /// KOMUNIKAT_ETAP: ends the current phase; a code other than 0 starts the next one.
  void phaseCode(int code, Clock::time_point t);
  /// KOMUNIKAT_LOG, one line. A phase's title names the current phase, or starts a
  /// new one when the current one has a title already (two phases under one code).
  LineEffect logLine(const std::string& line, Clock::time_point t);
  /// KOMUNIKAT_ODRZUT; false for a text seen before in this run.
  bool rejection(const std::string& text);
  void error(const std::string& text);
  void progressTotal(std::int64_t total, Clock::time_point t);
  void progressPosition(std::int64_t position);
  void otherImport() { otherImport_ = true; }
  /// The worker lists its records through the record channel (from now on).
  void expectRecords() { recordsExpected_ = true; }
  /// Records of the channel, each counted with the latest phase of its kind.
  void addRecords(std::vector<WorkerRecord> records);
  /// KOMUNIKAT_KONIEC with its WParam. A stopped run drops the phase it announced
  /// but never began, and leaves unfinished the phase that stopped before its closing line.
  void end(bool stopped, Clock::time_point t);
  /// Leaves the current phase unfinished (the worker is gone, or never said the run was over).
  void abandonOpenPhase(Clock::time_point t);

  const std::vector<PhaseRecord>& phases() const { return phases_; }
  /// The phase running now, or nothing between phases.
  const PhaseRecord* current() const;
  const std::vector<Rejection>& rejections() const { return rejections_; }
  const std::vector<WorkerRecord>& records() const { return records_; }
  bool recordsExpected() const { return recordsExpected_; }
  const std::vector<std::string>& errors() const { return errors_; }
  const std::string& logDir() const { return logDir_; }
  bool ended() const { return ended_; }
  bool endedStopped() const { return endedStopped_; }
  bool sawOtherImport() const { return otherImport_; }
  bool sawSuccessLine() const { return success_; }
  bool hookSkipped() const { return hookSkipped_; }

  /// The outcome of a run whose protocol finished: `stopRequested` when the host asked it to stop.
  RunOutcome outcome(bool stopRequested) const;

 private:
  PhaseRecord* open();
  void closeOpenPhase(Clock::time_point t);
  void startPhase(int code, Clock::time_point t);

  std::vector<PhaseRecord> phases_;
  bool phaseOpen_ = false;
  std::vector<Rejection> rejections_;
  std::vector<WorkerRecord> records_;
  std::vector<std::string> errors_;
  std::string logDir_;
  bool ended_ = false, endedStopped_ = false, otherImport_ = false, success_ = false, hookSkipped_ = false;
  bool recordsExpected_ = false;
};

/// The facts around a run that its summary reports.
struct RunReport {
  std::string crmDatabase;
  int configId = 0;
  int sessionId = 0;
  std::int64_t lockId = 0;
  RunOutcome outcome = RunOutcome::Failed;
  std::string startedAt;  ///< local time with its zone, "yyyy-mm-ddThh:mm:ss+hh:mm"
  std::string endedAt;    ///< the same, when the summary was made
  double seconds = 0;
  std::vector<std::string> logFiles;  ///< the worker's run-log files the run left in the log folder
  std::vector<std::string> notes;     ///< the host's own findings (worker died, hung, ...)
  std::vector<std::string> warnings;  ///< the host's warnings (a file not written, records not listed, ...)
  RunFiles files;                     ///< the run's record in the log folder
  std::string rejectionsFile;         ///< a copy of the rejections asked for (--rejections), if any
  long workerPeakKb = 0;              ///< the worker's peak resident memory (VmHWM), KiB; 0 unknown
  bool dryRun = false;                ///< a dry run: everything it did in the CRM was rolled back
};

/// "2024-05-01T12:00:00+02:00": a moment in local time with its zone.
std::string isoLocalTime(std::time_t t);
/// The same for a local date-time of this machine; empty for the zero date.
std::string isoLocalTime(DateTime t);

/// A JSON string literal of a UTF-8 text.
std::string jsonString(std::string_view s);

/// The warehouses a run took, from the warehouses phase's closing line
/// ("Stany: 6 : name,\"name with blanks\",Wszystkie"): their names in the line's
/// order; `all` when the configuration names none (the worker adds "Wszystkie").
struct WarehouseList {
  std::vector<std::string> names;
  bool all = false;
};
std::optional<WarehouseList> parseWarehousesLine(std::string_view line);

/// The closing line of a phase without counters, in at most `width` characters:
/// the warehouses as their number and names ("5 warehouses (all): Hurtownia
/// Poznań, Magazyn główny and 3 more"), any other line shortened.
std::string phaseResultText(const PhaseRecord& phase, std::size_t width);

/// The table of the phases, one row each: name, new, unchanged, updated, rejected,
/// skipped, archived or deleted, time, rows per second and a note (the warehouses
/// taken, ...). Laid out for a width before the phases are known, so that a row
/// can be shown as its phase ends: the numbers keep their room, the names give way
/// to their short forms and then are cut, and the note gets what is left, if anything.
class PhaseRows {
 public:
  explicit PhaseRows(std::size_t width);
  std::string header() const;
  std::string row(const PhaseRecord& phase, Clock::time_point now) const;
  /// The rows' own width of the name column.
  std::size_t nameWidth() const { return name_; }

 private:
  std::size_t name_ = 0;
  std::size_t note_ = 0;
  bool fullNames_ = true;
};
/// The end of the run for a person: its outcome, the rejected and skipped records
/// and where they are listed, the errors, the host's notes and the run's files.
void writeRunFooter(std::ostream& out, const RunRecord& run, const RunReport& report);
/// The phase table and the footer.
void writeSummaryTable(std::ostream& out, const RunRecord& run, const RunReport& report, std::size_t width = 80);
/// The same as JSON.
void writeSummaryJson(std::ostream& out, const RunRecord& run, const RunReport& report);
/// One CSV field, always quoted, a double quote doubled.
std::string csvField(std::string_view s);
/// Every record the run left out as CSV, one row each: phase, outcome (rejected or
/// skipped), reason, cause (data or configuration), detail, source_table,
/// source_id, crm_id, name, counted (yes: its phase's counter line counts it),
/// text. A worker that did not list its records gives one row per distinct
/// rejection text instead, with the reason "unlisted" and only phase and text.
void writeRejectionsCsv(std::ostream& out, const RunRecord& run);
/// Every record the run archived or deleted as CSV: phase, outcome, crm_id,
/// source_table, source_id, name, text.
void writeChangesCsv(std::ostream& out, const RunRecord& run);

/// A text split at its line breaks (CR LF, CR or LF); an empty text is one empty line.
std::vector<std::string> splitLines(std::string_view text);

/// "1.2 s" below a minute, "m:ss" below an hour, "h:mm:ss" above.
std::string formatDuration(double seconds);

/// Characters of a UTF-8 text (what the terminal shows, for the Latin scripts).
std::size_t displayWidth(std::string_view utf8);

}  // namespace kerv::host
