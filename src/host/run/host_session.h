#pragma once
// The session a kerv-import run locks its configuration under, recorded in the
// CRM's SESJE so that a later run can tell whether the lock's holder is still
// there. The record's NAZWASTACJI names this machine and the processes of the
// run (kerv-import and its worker, each by pid and start time), with the boot
// and pid namespace they belong to:
//   "kerv-import@HOST pid=4711/88213 worker=4712/88220 boot=0f1e...-... ns=pid:[4026531836]
//    beat=2024-05-01T09:12:30"
// The "kerv-import@" form cannot be a station name of the CRM application.
//
// The beat is the lease: while a run lives, its kerv-import renews it with the
// CRM's own clock. From this machine the processes tell whether the holder is
// there; from anywhere else (another machine, another container) only the lease
// can: a holder whose last beat is older than the lease timeout has gone.

#include "db/attachment.h"
#include "db/transaction.h"
#include "platform/datetime.h"

#include <chrono>
#include <string>

namespace kerv::host {

/// How long a holder that can be checked only by its lease may go without renewing it.
inline constexpr std::chrono::seconds kDefaultLeaseTimeout{300};

/// How often a live run renews its lease: a third of the timeout, at most every 10 s.
std::chrono::seconds leaseRenewalInterval(std::chrono::seconds timeout);

/// The session id a run or schedule locks under unless told otherwise: a number from
/// this machine's name and boot and this process, so that programs on several
/// machines (where pids repeat: in containers the first process is always 1) never
/// share one, since a lock of one's own session is taken over by START.
int defaultSessionId();

/// The NAZWASTACJI of this process's session, with its worker (0: none yet), without its beat.
std::string sessionStation(long workerPid);

/// Whether a NAZWASTACJI as recorded (with or without its beat) is `station`'s.
bool sameStation(const std::string& recorded, const std::string& station);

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

/// The CRM's clock when a lock was read, and the lease timeout to judge it by.
struct LeaseRule {
  DateTime crmNow;  ///< the zero date: not known, so no lease is judged
  std::chrono::seconds timeout = kDefaultLeaseTimeout;
};

/// Checks the holder named by a session's NAZWASTACJI (empty: no session record).
/// A record of this machine, boot and pid namespace is checked by its processes;
/// any other by its lease, and without one it cannot be checked (as before leases).
HolderCheck checkHolder(const std::string& station, const LeaseRule& lease = {});

/// The CRM's clock now (its current_timestamp), read in `tr`.
DateTime crmClock(db::Attachment& crm, db::Transaction& tr);

/// Records `sessionId` with `station` and a fresh beat in SESJE in a transaction of
/// its own. A record of another program (the CRM application's own session, say)
/// and one of a live kerv-import are left as they are: false, with the reason in `why`.
bool recordSession(db::Attachment& crm, int sessionId, const std::string& station, std::string* why = nullptr);

/// Renews the beat of this run's record; false when the record is no longer this
/// run's (removed, or taken over by another run), so that the run must stop.
bool renewLease(db::Attachment& crm, int sessionId, const std::string& station);

/// Removes the record again once no lock of the session is left (and it is still ours).
void forgetSession(db::Attachment& crm, int sessionId, const std::string& station);

/// Removes the records of kerv-import runs that hold no lock and have ended (a run
/// killed with its kerv-import leaves its record; its worker released the lock).
void forgetEndedSessions(db::Attachment& crm, std::chrono::seconds leaseTimeout);

}  // namespace kerv::host
