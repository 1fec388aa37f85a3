#pragma once
// Run summaries kept in a configuration's log folder: the schedule writes one per
// run ("kerv-import-<id>-<yyyymmdd-hhmmss>.json", and the run's rejections next to
// it when there were any) and keeps the newest of them; `run --summary` may write
// one there too. The schedule's back-off and `status` read them back.

#include "platform/datetime.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::host {

/// How many summaries (and rejection files) of a configuration the schedule keeps.
inline constexpr std::size_t kKeptSummaries = 100;

/// What a run's summary says, as far as the schedule and status need it.
struct SummaryRecord {
  std::string file;
  std::string outcome;  ///< "completed", "failed", ... (outcomeName)
  int exitCode = 0;
  DateTime startedAt;  ///< zero when the summary does not say
  DateTime endedAt;    ///< the start plus the run's time when the summary does not say
  double seconds = 0;
  long long distinctRejections = 0;
  std::size_t errors = 0;
};

/// The largest summary file that is read: a run's summary is a few kilobytes.
inline constexpr std::size_t kMaxSummaryBytes = 1 << 20;

/// The summaries of configuration `configId` of `crmDatabase` (as clientDatabaseName
/// gives it) among the files of `logDir` named as the schedule names them
/// ("kerv-import-<id>-<yyyymmdd-hhmmss>[-n].json"), newest first, at most `limit`.
/// Files that are not such summaries, not whole (a run still writing), links, larger
/// than kMaxSummaryBytes or not JSON that reads within its nesting bound are passed over.
std::vector<SummaryRecord> findSummaries(const std::string& logDir, const std::string& crmDatabase, int configId,
                                         std::size_t limit);

/// What a summary file's text says, when it is a summary of configuration `configId`
/// of `crmDatabase` (its `file` left empty); nothing for any other text.
std::optional<SummaryRecord> readSummary(std::string_view text, const std::string& crmDatabase, int configId);

/// The two files the schedule writes for a run of the configuration started at `at`:
/// "<dir>/kerv-import-<id>-<yyyymmdd-hhmmss>.json" and "...-rejections.csv", with a
/// number added when a run of the same second left files already.
struct ScheduledFiles {
  std::string summary;
  std::string rejections;
};
ScheduledFiles scheduledFiles(const std::string& logDir, int configId, DateTime at);

/// Removes all but the newest `keep` summaries and rejection files the schedule wrote
/// for the configuration in `logDir` (regular files of this user under its names);
/// nothing else is touched. Never throws.
void pruneScheduledFiles(const std::string& logDir, int configId, std::size_t keep) noexcept;

/// Why the schedule cannot keep files in a log folder ("is not set", "does not
/// exist", "is not a folder", "cannot be written"); empty when it can.
std::string logFolderProblem(const std::string& logDir);

}  // namespace kerv::host
