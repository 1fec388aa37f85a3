/*
 * Finds and releases locks whose holder has ended. checkLockHolder judges a holder by its station
 * and a lease counted from when the lock was read. takeOverStaleLock reads the configuration and
 * checks its holder, and only for a Gone holder calls releaseLock with whileUnchanged set.
 * releaseLock and releaseObjectLock share one transaction: it optionally claims the holder's
 * session row, deletes the lock row, runs the caller's extra step, and then drops the holder's
 * kerv-import session record once no lock is left under it. busyText builds the message shown when
 * a run is refused.
 */
#include "host/run/stale_locks.h"

#include "db/query.h"
#include "host/run/group_lock.h"
#include "db/transaction.h"
#include "platform/cp1250.h"

namespace kerv::host {

HolderCheck checkLockHolder(const LockHolder& lock, std::chrono::seconds leaseTimeout) {
  return checkHolder(lock.station, LeaseRule{lock.readAt, leaseTimeout});
}

namespace {

/// Deletes the lock row and then the holder's session record of ours when no other lock
/// is left under it, in one transaction; `alsoDo` adds its own change to that transaction.
template <class Also>
Release release(db::Attachment& crm, int objectType, int objectId, const LockHolder& lock, bool whileUnchanged,
                Also alsoDo) {
  db::Transaction tr(crm);
  // Without whileUnchanged, or with no station known, the lock row is deleted without looking at
  // the holder's session row.
  if (whileUnchanged && !lock.station.empty()) {
    // Claims the holder's session record as it was read: a renewal committed since makes this
    // change nothing, and one still in progress makes it fail on the conflict.
    db::Query claim(crm, tr, "update SESJE set IDSESJI = IDSESJI where IDSESJI = :S and NAZWASTACJI = :N");
    claim.param("S").setInt(lock.sessionId);
    claim.param("N").setText(utf8ToCp1250(lock.station));
    claim.execute();
    // If no session row still matches both the id and the station, the transaction is rolled back,
    // so nothing is deleted.
    if (claim.rowsAffected() == 0) {
      tr.rollback();
      return Release::HolderRenewed;
    }
  }
  db::Query del(crm, tr, "delete from BLOKADY where IDBLOKADY = :B and TYPOBIEKTU = :T and IDOBIEKTU = :O");
  del.param("B").setInt(lock.lockId);
  del.param("T").setInt(objectType);
  del.param("O").setInt(objectId);
  del.execute();
  // This is taken before alsoDo runs. A lock row that was already gone still gets the extra step
  // and the session cleanup, and the result is then LockGone.
  const bool removed = del.rowsAffected() > 0;
  alsoDo(tr);
  // This runs after alsoDo, so locks that alsoDo deleted, such as releaseLock's data-version lock,
  // no longer count in the not-exists check.
  db::Query session(crm, tr,
                    "delete from SESJE where IDSESJI = :S and NAZWASTACJI starting with 'kerv-import@' and "
                    "not exists (select 1 from BLOKADY b where b.IDSESJI = :S2)");
  session.param("S").setInt(lock.sessionId);
  session.param("S2").setInt(lock.sessionId);
  session.execute();
  tr.commit();
  return removed ? Release::Removed : Release::LockGone;
}

}  // namespace

Release releaseLock(db::Attachment& crm, int configId, const LockHolder& lock, bool whileUnchanged) {
  return release(crm, kConfigurationLockType, configId, lock, whileUnchanged, [&](db::Transaction& tr) {
    db::Query flag(crm, tr, "update KONFIMPORT set JESTURUCHOMIONY = null where IDKONFIMPORT = :C");
    flag.param("C").setInt(configId);
    flag.execute();
    // The run that held the configuration held its data version too: that goes with it.
    db::Query version(crm, tr, "delete from BLOKADY where TYPOBIEKTU = :T and IDSESJI = :S");
    version.param("T").setInt(kDataVersionLockType);
    version.param("S").setInt(lock.sessionId);
    version.execute();
  });
}

Release releaseObjectLock(db::Attachment& crm, int objectType, int objectId, const LockHolder& lock,
                          bool whileUnchanged) {
  return release(crm, objectType, objectId, lock, whileUnchanged, [](db::Transaction&) {});
}

void clearRunningFlag(db::Attachment& crm, int configId) {
  db::Transaction tr(crm);
  db::Query flag(crm, tr, "update KONFIMPORT set JESTURUCHOMIONY = null where IDKONFIMPORT = :C");
  flag.param("C").setInt(configId);
  flag.execute();
  tr.commit();
}

std::string busyText(int configId, const std::string& crmDatabase, const LockHolder& lock, const HolderCheck& holder) {
  const std::string id = std::to_string(configId);
  std::string s = "another import of configuration " + id + " is running: it is locked by " + lockHolderText(lock);
  if (!holder.why.empty()) s += " (" + holder.why + ")";
  s += ". ";
  // Any state other than Alive gets the "once you know" wording. The --force note below is added
  // for every state except Gone.
  if (holder.state == HolderCheck::State::Alive)
    s += "Wait until it ends, or stop that run; ";
  else
    s += "Once you know that run has ended, ";
  s += "'kerv-import unlock " + crmDatabase + " --config " + id + "' clears the lock";
  if (holder.state != HolderCheck::State::Gone) s += " (with --force while it runs or cannot be checked)";
  s += ".";
  return s;
}

std::optional<std::string> takeOverStaleLock(db::Attachment& crm, int configId, int sessionId,
                                             std::chrono::seconds leaseTimeout) {
  auto c = readConfiguration(crm, configId);
  if (!c || !c->lockedByOther(sessionId)) return std::nullopt;
  const HolderCheck holder = checkLockHolder(*c->lock, leaseTimeout);
  if (holder.state != HolderCheck::State::Gone) return std::nullopt;
  // A LockGone or HolderRenewed result also returns nothing, so the line is only given when this
  // call actually removed the lock.
  if (releaseLock(crm, configId, *c->lock, true) != Release::Removed) return std::nullopt;
  return "Took over the lock of configuration " + std::to_string(configId) + " left by " +
         lockHolderText(*c->lock) + ": " + holder.why + ".";
}

}  // namespace kerv::host
