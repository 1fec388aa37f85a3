#pragma once
// Request numbers of the host protocol: what a host sends to the worker's main
// window. Shared by the worker and the host program.

#include "platform/window.h"

namespace kerv::shell {

enum : platform::MessageId {
  WM_INIPLIK = platform::kWmUser + 1,       ///< atom with an ini text; answers 6666
  WM_INI = platform::kWmUser + 2,           ///< WParam session id, LParam configuration id
  WM_START = platform::kWmUser + 3,         ///< LParam the host window; answers the lock id or -1
  WM_TERMINATE = platform::kWmUser + 4,     ///< asks the running import to stop
  WM_TERMINATED = platform::kWmUser + 5,    ///< the host has seen the end of the run
  WM_CLOSE_WORKER = platform::kWmUser + 6,  ///< releases the configuration and closes the worker
  WM_LPODDZIALU = platform::kWmUser + 12,   ///< WParam 1: branch flag on; answers 6666
};

/// The environment variable through which a host hands its worker the read end
/// of a pipe whose write end only the host holds: when the host ends, however it
/// ends, the pipe reports a hang-up and the worker stops its run and releases
/// the configuration. Its value is the descriptor's number.
inline constexpr const char* kHostLifelineVariable = "KERV_IMPORT_HOST_FD";

/// The environment variable that makes a worker's run a dry run: set (to
/// anything but "0" or nothing) by a host for its worker only. The run then goes
/// as a real one does, with the CRM's own procedures deciding every record, but
/// inside one CRM transaction that is never committed: START's bookkeeping and
/// lock, every commit point of the phases (savepoints there) and whatever the
/// CRM's procedures write are rolled back when the worker is closed, or by the
/// engine when the worker dies. Its run-log files are named apart.
inline constexpr const char* kDryRunVariable = "KERV_IMPORT_DRY_RUN";

/// The environment variable through which a host that lists every record a run
/// leaves out or removes hands its worker a descriptor open for writing: the
/// worker writes one line per such record to it (engine/record_format.h). A host
/// that does not set it gets the same messages and run log as always.
inline constexpr const char* kHostRecordsVariable = "KERV_IMPORT_RECORDS_FD";

/// Exit codes of a worker that stopped on its own after a signal or after its
/// host went away: 128 plus the signal, as a shell reports one; the host's end
/// counts as a hang-up. The run was stopped at a record boundary and the
/// configuration released before the exit.
inline constexpr int kExitAfterSignalBase = 128;
inline constexpr int kExitHostGone = kExitAfterSignalBase + 1;  // SIGHUP

}  // namespace kerv::shell
