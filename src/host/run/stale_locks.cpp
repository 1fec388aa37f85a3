#include "host/run/stale_locks.h"

#include "db/query.h"
#include "db/transaction.h"

namespace kerv::host {

bool releaseLock(db::Attachment& crm, int configId, const LockHolder& lock) {
  db::Transaction tr(crm);
  db::Query del(crm, tr, "delete from BLOKADY where IDBLOKADY = :B and TYPOBIEKTU = 100 and IDOBIEKTU = :C");
  del.param("B").setInt(lock.lockId);
  del.param("C").setInt(configId);
  del.execute();
  const bool removed = del.rowsAffected() > 0;
  db::Query flag(crm, tr, "update KONFIMPORT set JESTURUCHOMIONY = null where IDKONFIMPORT = :C");
  flag.param("C").setInt(configId);
  flag.execute();
  db::Query session(crm, tr,
                    "delete from SESJE where IDSESJI = :S and NAZWASTACJI starting with 'kerv-import@' and "
                    "not exists (select 1 from BLOKADY b where b.IDSESJI = :S2)");
  session.param("S").setInt(lock.sessionId);
  session.param("S2").setInt(lock.sessionId);
  session.execute();
  tr.commit();
  return removed;
}

void clearRunningFlag(db::Attachment& crm, int configId) {
  db::Transaction tr(crm);
  db::Query flag(crm, tr, "update KONFIMPORT set JESTURUCHOMIONY = null where IDKONFIMPORT = :C");
  flag.param("C").setInt(configId);
  flag.execute();
  tr.commit();
}

std::optional<std::string> takeOverStaleLock(db::Attachment& crm, int configId, int sessionId) {
  auto c = readConfiguration(crm, configId);
  if (!c || !c->lockedByOther(sessionId)) return std::nullopt;
  const HolderCheck holder = checkHolder(c->lock->station);
  if (holder.state != HolderCheck::State::Gone) return std::nullopt;
  if (!releaseLock(crm, configId, *c->lock)) return std::nullopt;
  return "Took over the lock of configuration " + std::to_string(configId) + " left by " +
         lockHolderText(*c->lock) + ": " + holder.why + ".";
}

}  // namespace kerv::host
