#pragma once
// Locks that outlived their run: a kerv-import or worker killed in the middle
// (or a machine that went down) leaves its configuration's BLOKADY row and
// JESTURUCHOMIONY behind, and every later run is refused as "another import
// running". A lock whose holder is known to be gone (by its processes here, by
// its lease from anywhere) is taken over before START; `unlock` clears one on purpose.

#include "db/attachment.h"
#include "host/run/configurations.h"
#include "host/run/host_session.h"

#include <chrono>
#include <optional>
#include <string>

namespace kerv::host {

/// The holder of a lock as read with its configuration, judged with `leaseTimeout`.
HolderCheck checkLockHolder(const LockHolder& lock, std::chrono::seconds leaseTimeout);

enum class Release {
  Removed,        ///< the lock row went, with the running mark
  LockGone,       ///< the lock row was gone already (the running mark is cleared all the same)
  HolderRenewed,  ///< the holder renewed its lease (or its session changed) meanwhile: nothing removed
};

/// Deletes the lock row `lock.lockId` of the configuration and the data version's lock
/// of the same session, clears its JESTURUCHOMIONY and forgets the holder's session record of ours when no other
/// lock is left under it, all in one transaction. With `whileUnchanged`, only
/// while the holder's session record still reads as it did: a holder that
/// renewed its lease in between keeps its lock.
Release releaseLock(db::Attachment& crm, int configId, const LockHolder& lock, bool whileUnchanged);

/// The same for the lock row of another object (`objectType`, `objectId`), with no running mark.
Release releaseObjectLock(db::Attachment& crm, int objectType, int objectId, const LockHolder& lock,
                          bool whileUnchanged);

/// Clears JESTURUCHOMIONY of a configuration that has no lock.
void clearRunningFlag(db::Attachment& crm, int configId);

/// Why a configuration cannot be imported now, for a person: who holds its lock
/// (session, operator, machine, pid, since when), what is known of that holder,
/// and the way out.
std::string busyText(int configId, const std::string& crmDatabase, const LockHolder& lock, const HolderCheck& holder);

/// Before a run of `configId` under `sessionId`: when another session's lock is
/// held by a kerv-import run that has ended (its processes here, or its lease
/// older than `leaseTimeout`), releases it and returns the line that says so;
/// nothing otherwise (a live or unknown holder keeps its lock: START then refuses the run).
std::optional<std::string> takeOverStaleLock(db::Attachment& crm, int configId, int sessionId,
                                             std::chrono::seconds leaseTimeout);

}  // namespace kerv::host
