#pragma once
// The worker's record channel as kerv-import reads it: every record a run left
// out (rejected or skipped) or removed from the CRM (archived or deleted), one
// per line, in a file that only this run's worker writes to (through the
// descriptor named by KERV_IMPORT_RECORDS_FD) and that goes with the run.
// Texts here are UTF-8.

#include "host/run/known_phases.h"
#include "platform/unique_fd.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::host {

enum class RecordOutcome { Rejected, Skipped, Archived, Deleted };

/// "rejected", "skipped", "archived", "deleted".
const char* outcomeWord(RecordOutcome outcome);

struct WorkerRecord {
  std::optional<Phase> phase;  ///< the phase that was running; nothing for a key this program does not know
  RecordOutcome outcome = RecordOutcome::Rejected;
  bool counted = true;   ///< the phase's counter line counts it
  std::string reason;    ///< a fixed identifier ("no-contractor")
  std::string cause;     ///< as the worker gives it: empty, "warehouse=M2", "header=no-contractor", ...
  std::string table;     ///< source table
  std::string sourceId;
  std::string crmId;     ///< empty when there is none
  std::string name;      ///< name or document number
  std::string text;      ///< the worker's own text
};

/// One line of the channel (CP1250, without its line feed); nothing for a line
/// of another format version or with too few fields.
std::optional<WorkerRecord> parseRecordLine(std::string_view line);

/// Why a record was left out, for a person: whether the configuration's own
/// choice is the reason, and what it was ("warehouse M2 is not among the
/// configuration's warehouses (MAGAZYNDEF)"; "its invoice header was rejected
/// in this run (no-contractor)"); an empty detail for plain data problems.
struct CauseText {
  bool configuration = false;
  std::string detail;
};
CauseText causeText(std::string_view cause);

/// The file of one run's channel: an anonymous temporary file (gone when
/// closed), read as it grows.
class RecordsChannel {
 public:
  /// Throws HostError when no temporary file can be made.
  RecordsChannel();

  /// The descriptor the worker writes to.
  int fd() const { return fd_.get(); }
  /// The records whose lines are complete since the last call.
  std::vector<WorkerRecord> readNew();

 private:
  platform::UniqueFd fd_;
  off_t offset_ = 0;
  std::string pending_;
};

}  // namespace kerv::host
