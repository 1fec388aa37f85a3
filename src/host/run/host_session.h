#pragma once
// The session a kerv-import run locks its configuration under, recorded in the
// CRM's SESJE so that a later run can tell whether the lock's holder is still
// there. The record's NAZWASTACJI names this machine and the processes of the
// run (kerv-import and its worker, each by pid and start time), with the boot
// and pid namespace they belong to:
//   "kerv-import@HOST pid=4711/88213 worker=4712/88220 boot=0f1e...-... ns=pid:[4026531836]"
// The "kerv-import@" form cannot be a station name of the CRM application.

#include "db/attachment.h"

#include <string>

namespace kerv::host {

/// The NAZWASTACJI of this process's session, with its worker (0: none yet).
std::string sessionStation(long workerPid);

/// The station of a session for a person: "kerv-import pid 4711 on HOST" for a
/// record of ours, the station itself otherwise.
std::string stationText(const std::string& station);

/// Whether the holder of a lock is still there, as far as this machine can tell.
struct HolderCheck {
  enum class State {
    Alive,    ///< a process of the session runs here
    Gone,     ///< the session's processes have ended (or this machine was restarted since)
    Unknown,  ///< cannot be checked from here: no record of ours, another machine or pid namespace
  };
  State state = State::Unknown;
  std::string why;  ///< for a person: "kerv-import pid 4711 on HOST has ended"
};

/// Checks the holder named by a session's NAZWASTACJI (empty: no session record).
HolderCheck checkHolder(const std::string& station);

/// Records `sessionId` with `station` in SESJE in a transaction of its own. A
/// record of another program (the CRM application's own session, say) and one of a
/// live kerv-import are left as they are: false, with the reason in `why`.
bool recordSession(db::Attachment& crm, int sessionId, const std::string& station, std::string* why = nullptr);

/// Removes the record again once no lock of the session is left (and it is still ours).
void forgetSession(db::Attachment& crm, int sessionId, const std::string& station);

}  // namespace kerv::host
