#pragma once
// Locks that outlived their run: a kerv-import or worker killed in the middle
// leaves its configuration's BLOKADY row and JESTURUCHOMIONY behind, and every
// later run is refused as "another import running". A lock whose holder is
// known to be gone is taken over before START; `unlock` clears one on purpose.

#include "db/attachment.h"
#include "host/run/configurations.h"
#include "host/run/host_session.h"

#include <optional>
#include <string>

namespace kerv::host {

/// Deletes the lock row `lock.lockId` of the configuration, clears its
/// JESTURUCHOMIONY and forgets the holder's session record of ours when no other
/// lock is left under it, all in one transaction. False when the lock row was
/// gone already (the flag is cleared all the same).
bool releaseLock(db::Attachment& crm, int configId, const LockHolder& lock);

/// Clears JESTURUCHOMIONY of a configuration that has no lock.
void clearRunningFlag(db::Attachment& crm, int configId);

/// Before a run of `configId` under `sessionId`: when another session's lock is
/// held by a kerv-import run of this machine that has ended, releases it and
/// returns the line that says so; nothing otherwise (a live or unknown holder
/// keeps its lock: START then refuses the run).
std::optional<std::string> takeOverStaleLock(db::Attachment& crm, int configId, int sessionId);

}  // namespace kerv::host
