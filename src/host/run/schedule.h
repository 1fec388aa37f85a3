#pragma once
// kerv-import schedule: runs the configurations of a CRM database that are due,
// one at a time, oldest due first, each through the `run` machinery with its
// summary kept in the configuration's log folder; then, unless asked for one
// pass only, sleeps until the next one is due, re-reading the configurations
// now and then, until Ctrl-C or SIGTERM stops it (a running import is asked to
// stop and closed properly first).
//
// When a configuration is due, and what keeps the schedule from spinning:
// - DATANASTEPNEGO is reached, or empty (never run). START moves it on by
//   INTERWALAUTOIMP (from the later of itself and the start).
// - Without a positive interval START leaves DATANASTEPNEGO at the start, so
//   such a configuration runs once for each DATANASTEPNEGO set after its last
//   start (DATAOSTATNIEGO), not again and again.
// - No configuration starts within a minute of its last start.
// - After a failed run it waits 5 minutes, doubling with each failure in a row
//   up to 4 hours (counted from the summaries in its log folder as well, so
//   that `--once` from cron backs off too); a busy configuration (locked by
//   another session) is tried again after a minute.
// - Inactive configurations (AKTYWNY = 0) are left out.

#include "host/databases/create_db.h"
#include "host/run/configurations.h"
#include "host/run/host_session.h"
#include "host/run/run_display.h"
#include "host/run/summary_files.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kerv::host {

struct ScheduleSettings {
  std::string crmDatabase;     ///< embedded file or host:path
  DbLogin login;               ///< to read the configurations of a CRM database on a server
  std::vector<int> configIds;  ///< only these; empty: every configuration
  bool once = false;           ///< one pass over what is due now, then the end
  bool quiet = false;          ///< the schedule's own lines only, not each run's view and summary
  int sessionId = 0;           ///< the session the runs lock their configurations for
  std::string workerProgram;   ///< empty: findWorkerProgram's search
  std::chrono::seconds hangTimeout{900};
  std::chrono::seconds leaseTimeout = kDefaultLeaseTimeout;  ///< as for a run
  Retention retention;  ///< how long the runs' records stay in the log folders
  /// The longest sleep: the configurations are read again at least this often.
  std::chrono::seconds rereadEvery{60};
  DisplayStyle style;
};

/// Runs the schedule and returns its exit code: with `once` the worst of its runs
/// (worseExitCode; 3 as well when a signal cut the pass short), otherwise 0, or 3
/// when a signal stopped a running import; 5 when the configurations cannot be
/// read at the start.
int runSchedule(const ScheduleSettings& settings, std::ostream& out, std::ostream& err);

/// No configuration starts again sooner than this after its last start.
inline constexpr double kMinimumSpacingDays = 1.0 / (24 * 60);

/// When the configuration is due by its own columns (see above); nothing when it
/// is not scheduled: inactive, or without an interval and run since its DATANASTEPNEGO.
std::optional<DateTime> dueTime(const Configuration& c);

/// The wait after the n-th failed run in a row: 5 min × 2^(n−1), at most 4 h.
std::chrono::minutes backOff(int failuresInARow);

/// Exit codes of runs that failed (and count for the back-off): 1, 2, 5, 6, 7.
bool isFailure(int exitCode);

/// The more severe of two exit codes of runs, in this order from the least:
/// 0 completed, 4 busy, 3 stopped, 1 failed, 2 wrong command line,
/// 5 could not start, 7 worker hung, 6 worker died.
int worseExitCode(int a, int b);

/// Failed runs in a row at the top of a configuration's summaries (newest first),
/// and when the last of them ended.
struct FailureHistory {
  int inARow = 0;
  DateTime lastEnded;
};
FailureHistory failureHistory(const std::vector<SummaryRecord>& newestFirst);

/// Until when failures hold a configuration back; the zero date when they do not.
DateTime heldUntil(const FailureHistory& history);

/// The next run for a person: "due now", "2024-05-02 12:00", "not scheduled
/// (no interval)", "inactive", with the interval and a back-off when there is one.
std::string nextRunText(const Configuration& c, DateTime held, int failuresInARow, DateTime now);

}  // namespace kerv::host
