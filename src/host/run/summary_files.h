#pragma once
// The record every run keeps in its configuration's log folder (KATALOG1):
// "kerv-import-<id>-<yyyymmdd-hhmmss>" with ".json" (the summary), ".log" (every
// line the run reported), "-rejections.csv" (every record left out) and
// "-changes.csv" (every record archived or deleted). Runs older than the
// retention go. The schedule's back-off and `status` read the summaries back.

#include "platform/datetime.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::host {

/// The files of a run's record in the log folder (empty: not written).
struct RunFiles {
  std::string summary;     ///< the JSON summary
  std::string rejections;  ///< every record left out (rejected, skipped)
  std::string changes;     ///< every record archived or deleted
  std::string log;         ///< every line the run reported
};

/// How long runs' records are kept in a log folder: those of the last `days`
/// days, but always the newest `atLeast` runs and never more than `atMost`.
struct Retention {
  int days = 30;
  std::size_t atLeast = 20;
  std::size_t atMost = 1000;
};

/// What a run's summary says, as far as the schedule and status need it.
struct SummaryRecord {
  std::string file;
  std::string outcome;  ///< "completed", "failed", ... (outcomeName)
  int exitCode = 0;
  DateTime startedAt;  ///< zero when the summary does not say
  DateTime endedAt;    ///< the start plus the run's time when the summary does not say
  double seconds = 0;
  long long distinctRejections = 0;
  long long rejected = -1, skipped = -1, archived = -1, deleted = -1;  ///< -1: the summary does not say
  std::size_t errors = 0;
  std::string rejectionsFile;  ///< the run's rejections file, when the summary names one
};

/// The largest summary file that is read: a run's summary is a few kilobytes.
inline constexpr std::size_t kMaxSummaryBytes = 1 << 20;

/// The summaries of configuration `configId` of `crmDatabase` (as clientDatabaseName
/// gives it) among the files of `logDir` named as a real run's record names them
/// ("kerv-import-<id>-<yyyymmdd-hhmmss>[-n].json"), newest first, at most `limit`.
/// Files that are not such summaries, not whole (a run still writing), links, larger
/// than kMaxSummaryBytes or not JSON that reads within its nesting bound are passed over.
std::vector<SummaryRecord> findSummaries(const std::string& logDir, const std::string& crmDatabase, int configId,
                                         std::size_t limit);

/// What a summary file's text says, when it is a summary of configuration `configId`
/// of `crmDatabase` (its `file` left empty); nothing for any other text.
std::optional<SummaryRecord> readSummary(std::string_view text, const std::string& crmDatabase, int configId);

/// The files of the record of a run of the configuration started at `at`, in
/// `logDir`, with a number added when anything (a link that leads nowhere too) has
/// one of the names already. A dry run's are named "kerv-import-<id>-dry-run-...",
/// apart from real runs', which status and the schedule read.
RunFiles runFiles(const std::string& logDir, int configId, DateTime at, bool dryRun = false);

/// Writes a new file of the log folder whole, created private (platform::openOwnFile):
/// a name that something has taken meanwhile (a planted link, say) is refused, never
/// written through. False with the reason in `error`. Every file a run keeps there is
/// written through it.
bool writeLogFolderFile(const std::string& path, std::string_view content, std::string* error = nullptr);

/// Removes the records of runs of the configuration in `logDir` that the retention
/// no longer keeps (the four files of each run together; a dry run's records are
/// counted apart from real runs'); only regular files of this user under those names
/// are counted or removed. Never throws.
void pruneRunFiles(const std::string& logDir, int configId, const Retention& keep, DateTime now,
                   bool dryRun = false) noexcept;

/// Why runs cannot keep files in a log folder ("is not set", "does not
/// exist", "is not a folder", "cannot be written"); empty when they can.
std::string logFolderProblem(const std::string& logDir);

/// A time of a summary: "yyyy-mm-ddThh:mm:ss+hh:mm" (another zone is brought to
/// this machine's) or the older "yyyy-mm-dd hh:mm:ss" (local); the zero date otherwise.
DateTime parseSummaryTime(const std::string& text);

}  // namespace kerv::host
