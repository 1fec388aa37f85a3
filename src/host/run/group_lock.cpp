#include "host/run/group_lock.h"

#include "db/error.h"
#include "db/metadata.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "db/transaction.h"
#include "host/run/stale_locks.h"
#include "platform/cp1250.h"

#include <charconv>

namespace kerv::host {

namespace {

/// How a data version's lock names the configuration it was taken for (BLOKADY.OPIS).
constexpr std::string_view kDescription = "kerv-import: configuration ";

std::string descriptionOf(int configId, int dataVersion) {
  return std::string(kDescription) + std::to_string(configId) + ", data version " + std::to_string(dataVersion);
}

/// The configuration a lock's holder runs: named in its description, or else the
/// configuration lock its session holds (once its worker has answered START).
int configOf(db::Attachment& crm, const LockHolder& lock) {
  if (lock.description.starts_with(kDescription)) {
    const char* p = lock.description.data() + kDescription.size();
    int id = 0;
    if (auto [end, ec] = std::from_chars(p, lock.description.data() + lock.description.size(), id);
        ec == std::errc() && id > 0)
      return id;
  }
  db::TransactionOptions ro;
  ro.readOnly = true;
  db::Transaction tr(crm, ro);
  db::Query q(crm, tr, "select first 1 IDOBIEKTU from BLOKADY where TYPOBIEKTU = :T and IDSESJI = :S");
  q.param("T").setInt(kConfigurationLockType);
  q.param("S").setInt(lock.sessionId);
  q.open();
  const int id = q.eof() ? 0 : q.fieldAt(0).asInt();
  q.close();
  tr.commit();
  return id;
}

DataVersionHolder holderOf(db::Attachment& crm, const LockHolder& lock, std::chrono::seconds leaseTimeout) {
  return {lock, configOf(crm, lock), checkLockHolder(lock, leaseTimeout)};
}

/// A lock of this very run: its session, whose record is the run's own.
bool ours(const LockHolder& lock, int sessionId, const std::string& station) {
  return lock.sessionId == sessionId && sameStation(lock.station, station);
}

}  // namespace

DataVersionLockSupport dataVersionLockSupport(db::Attachment& crm) {
  db::Metadata meta(crm);
  std::string missing;
  const auto need = [&](std::string_view table, std::initializer_list<std::string_view> columns) {
    for (const std::string& c : meta.missingColumns(table, columns))
      missing += (missing.empty() ? "" : ", ") + std::string(table) + "." + c;
  };
  need("BLOKADY", {"IDBLOKADY", "TYPOBIEKTU", "IDOBIEKTU", "IDSESJI", "IDOPERATORA", "DATACZASBLOKADY", "OPIS"});
  need("SESJE", {"IDSESJI", "NAZWASTACJI"});
  need("OPERATOR", {"ID", "IMIENAZWISKO"});
  if (missing.empty()) return {true, {}};
  return {false, "the CRM has no " + missing};
}

DataVersionAttempt takeDataVersionLock(db::Attachment& crm, const DataVersionLockSupport& support, int dataVersion,
                                       int configId, int sessionId, const std::string& station,
                                       std::chrono::seconds leaseTimeout) {
  DataVersionAttempt a;
  if (!support.usable) return a;
  for (const LockHolder& lock : readLocks(crm, kDataVersionLockType, dataVersion)) {
    if (ours(lock, sessionId, station)) continue;
    const HolderCheck check = checkLockHolder(lock, leaseTimeout);
    if (check.state == HolderCheck::State::Gone) {
      const Release r = releaseObjectLock(crm, kDataVersionLockType, dataVersion, lock, true);
      if (r == Release::Removed)
        a.takenOver.push_back("Took over the lock of data version " + std::to_string(dataVersion) + " left by " +
                              lockHolderText(lock) + ": " + check.why + ".");
      if (r != Release::HolderRenewed) continue;
    }
    a.busy = holderOf(crm, lock, leaseTimeout);
    return a;
  }

  int lockId = 0;
  try {
    db::Transaction tr(crm);
    db::StoredProc take(crm, tr, "SP_ZALOZBLOKADE");
    take.input("ATYPOBIEKTU").setInt(kDataVersionLockType);
    take.input("AIDOBIEKTU").setInt(dataVersion);
    take.input("AIDSESJI").setInt(sessionId);
    take.execute();
    lockId = take.output("OIDBLOKADY").asInt();
    if (lockId > 0) {
      db::Query describe(crm, tr, "update BLOKADY set OPIS = :D where IDBLOKADY = :B");
      describe.param("D").setText(utf8ToCp1250(descriptionOf(configId, dataVersion)));
      describe.param("B").setInt(lockId);
      describe.execute();
    }
    tr.commit();
  } catch (const db::DbError& e) {
    // Another run inserting the same lock at this moment: busy, as the procedure says when it sees one.
    if (!e.conflict()) throw;
    lockId = 0;
  }

  // The lock is ours only while no other row of the data version is there: a CRM whose BLOKADY
  // does not keep one row per object could let two runs insert theirs at once. Each looks only
  // after its own insert is committed, so of two such runs at least the later one sees the other.
  for (const LockHolder& lock : readLocks(crm, kDataVersionLockType, dataVersion)) {
    if (lock.lockId == lockId || ours(lock, sessionId, station)) continue;
    if (lockId > 0) releaseDataVersionLock(crm, lockId);
    a.busy = holderOf(crm, lock, leaseTimeout);
    return a;
  }
  if (lockId > 0) {
    a.lockId = lockId;
  } else {
    LockHolder racing;
    racing.sessionId = 0;
    a.busy = DataVersionHolder{racing, 0, {HolderCheck::State::Alive, "another run was taking it at that moment"}};
  }
  return a;
}

void releaseDataVersionLock(db::Attachment& crm, int lockId) {
  db::Transaction tr(crm);
  db::Query del(crm, tr, "DELETE FROM BLOKADY WHERE IDBLOKADY=:ID");
  del.param("ID").setInt(lockId);
  del.execute();
  tr.commit();
}

std::optional<DataVersionHolder> dataVersionHolder(db::Attachment& crm, int dataVersion, int sessionId,
                                                   std::chrono::seconds leaseTimeout) {
  for (const LockHolder& lock : readLocks(crm, kDataVersionLockType, dataVersion))
    if (lock.sessionId != sessionId) return holderOf(crm, lock, leaseTimeout);
  return std::nullopt;
}

std::string dataVersionHolderText(const DataVersionHolder& h) {
  if (h.lock.lockId == 0) return h.check.why;
  std::string s = h.configId > 0 ? "the run of configuration " + std::to_string(h.configId) : std::string("a run");
  s += ": " + lockHolderText(h.lock);
  if (!h.check.why.empty()) s += " (" + h.check.why + ")";
  return s;
}

}  // namespace kerv::host
