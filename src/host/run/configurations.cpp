/*
 * Reads the import configurations of a CRM database, each KONFIMPORT row joined with its lock row
 * in BLOKADY (object type 100), the lock's operator and the session's station, together with the
 * database server's current time. The shared kSelect and lockFromRow serve the reads of all
 * configurations, of one configuration and of an object's locks, and each read runs in its own
 * read-only transaction that is committed after the rows are taken. The rest formats these values
 * for people: dates, intervals, lock holders and whether a run is going on.
 */
#include "host/run/configurations.h"

#include "db/query.h"
#include "host/run/host_session.h"
#include "db/transaction.h"
#include "platform/cp1250.h"

#include <cmath>

namespace kerv::host {

namespace {

// Blanks are trimmed before the conversion from code page 1250 to UTF-8.
std::string trimmedUtf8(const std::string& cp1250) { return cp1250ToUtf8(trim(cp1250)); }

// The text ends with a blank so that a where or order by clause can be appended directly. Because
// the joins are left joins, a configuration without a lock still comes back, with a null
// IDBLOKADY.
const char* const kSelect =
    "select k.IDKONFIMPORT, k.AKTYWNY, k.SERWER, k.KATALOG1, k.DATAOSTATNIEGO, k.DATANASTEPNEGO, "
    "k.INTERWALAUTOIMP, k.JESTURUCHOMIONY, k.WERSJAZRODLA, "
    "b.IDBLOKADY, b.IDSESJI, b.DATACZASBLOKADY, b.OPIS, o.IMIENAZWISKO, s.NAZWASTACJI, "
    "current_timestamp as CRMNOW "
    "from KONFIMPORT k "
    "left join BLOKADY b on b.TYPOBIEKTU = 100 and b.IDOBIEKTU = k.IDKONFIMPORT "
    "left join OPERATOR o on o.ID = b.IDOPERATORA "
    "left join SESJE s on s.IDSESJI = b.IDSESJI ";

/// The lock of a row read with the columns of kSelect (or of readLocks).
LockHolder lockFromRow(const db::Query& q) {
  LockHolder l;
  l.lockId = q.field("IDBLOKADY").asInt();
  l.sessionId = q.field("IDSESJI").asInt();
  l.since = q.field("DATACZASBLOKADY").asDateTime();
  l.description = trimmedUtf8(q.field("OPIS").asText());
  l.operatorName = trimmedUtf8(q.field("IMIENAZWISKO").asText());
  l.station = trimmedUtf8(q.field("NAZWASTACJI").asText());
  // CRMNOW is the server's clock at the time of the read, kept so that a lease can be judged by
  // the database's time rather than this machine's.
  l.readAt = q.field("CRMNOW").asDateTime();
  return l;
}

Configuration fromRow(const db::Query& q) {
  Configuration c;
  c.id = q.field("IDKONFIMPORT").asInt();
  // A null AKTYWNY counts as active, while a null JESTURUCHOMIONY below counts as not running.
  c.active = q.field("AKTYWNY").isNull() || q.field("AKTYWNY").asInt() != 0;
  c.source = trimmedUtf8(q.field("SERWER").asText());
  c.logDir = trimmedUtf8(q.field("KATALOG1").asText());  // the worker names its files in UTF-8 too
  c.lastRun = q.field("DATAOSTATNIEGO").asDateTime();
  c.nextRun = q.field("DATANASTEPNEGO").asDateTime();
  // INTERWALAUTOIMP is read as a date-time, and its numeric value is taken as a number of days.
  c.intervalDays = q.field("INTERWALAUTOIMP").asDateTime().value;
  c.flaggedRunning = !q.field("JESTURUCHOMIONY").isNull() && q.field("JESTURUCHOMIONY").asInt() != 0;
  c.dataVersion = q.field("WERSJAZRODLA").asInt();
  // A lock is attached only when the join found a BLOKADY row.
  if (!q.field("IDBLOKADY").isNull()) c.lock = lockFromRow(q);
  return c;
}

db::TransactionOptions readOnly() {
  db::TransactionOptions o;
  o.readOnly = true;
  return o;
}

}  // namespace

// Lists at most 10 existing ids. The 11th configuration triggers ", ..." and stops the listing, so
// with 12 configurations the text reads "1, ..., 10, ...". With none, it points to add-config
// instead.
std::string missingConfigurationText(db::Attachment& crm, const std::string& database, int id) {
  std::string ids;
  std::size_t n = 0;
  for (const Configuration& c : readConfigurations(crm)) {
    if (++n > 10) {
      ids += ", ...";
      break;
    }
    ids += (ids.empty() ? "" : ", ") + std::to_string(c.id);
  }
  return "there is no configuration " + std::to_string(id) + " in " + database +
         (ids.empty() ? std::string("; it has none yet ('kerv-import add-config' adds one)")
                      : "; its configurations are " + ids + " ('kerv-import config list' shows them)");
}

// Returns the configurations in id order.
std::vector<Configuration> readConfigurations(db::Attachment& crm) {
  db::Transaction tr(crm, readOnly());
  db::Query q(crm, tr, std::string(kSelect) + "order by k.IDKONFIMPORT");
  q.open();
  std::vector<Configuration> out;
  for (; !q.eof(); q.next()) out.push_back(fromRow(q));
  tr.commit();
  return out;
}

// Returns nothing when no row has the id.
std::optional<Configuration> readConfiguration(db::Attachment& crm, int id) {
  db::Transaction tr(crm, readOnly());
  db::Query q(crm, tr, std::string(kSelect) + "where k.IDKONFIMPORT = :ID");
  q.param("ID").setInt(id);
  q.open();
  std::optional<Configuration> out;
  if (!q.eof()) out = fromRow(q);
  tr.commit();
  return out;
}

// Selects the same lock columns and CRMNOW as kSelect so that lockFromRow can read these rows too.
std::vector<LockHolder> readLocks(db::Attachment& crm, int objectType, int objectId) {
  db::Transaction tr(crm, readOnly());
  db::Query q(crm, tr,
              "select b.IDBLOKADY, b.IDSESJI, b.DATACZASBLOKADY, b.OPIS, o.IMIENAZWISKO, s.NAZWASTACJI, "
              "current_timestamp as CRMNOW from BLOKADY b "
              "left join OPERATOR o on o.ID = b.IDOPERATORA "
              "left join SESJE s on s.IDSESJI = b.IDSESJI "
              "where b.TYPOBIEKTU = :T and b.IDOBIEKTU = :O order by b.IDBLOKADY");
  q.param("T").setInt(objectType);
  q.param("O").setInt(objectId);
  q.open();
  std::vector<LockHolder> out;
  for (; !q.eof(); q.next()) out.push_back(lockFromRow(q));
  tr.commit();
  return out;
}

std::string dateTimeText(DateTime t, bool seconds) {
  if (t == kZeroDate) return "never";
  return formatDateTime(seconds ? "yyyy-mm-dd hh:nn:ss" : "yyyy-mm-dd hh:nn", t);
}

// Rounds the interval to whole minutes and leaves out the zero parts. Example: 1.25 days is 1800
// minutes, which gives "1 d 6 h"; exactly 1 day gives "1 d". A negative interval, or one that
// rounds to 0 minutes, gives "none".
std::string intervalText(double days) {
  const long long minutes = std::llround(days * 24 * 60);
  if (minutes <= 0) return "none";
  const long long d = minutes / (24 * 60), h = minutes / 60 % 24, m = minutes % 60;
  std::string s;
  auto part = [&](long long v, const char* unit) {
    if (v == 0) return;
    s += (s.empty() ? "" : " ") + std::to_string(v) + " " + unit;
  };
  part(d, "d");
  part(h, "h");
  part(m, "min");
  return s;
}

// The operator and the station appear as "operator at station" when both are known and as either
// one alone otherwise. The parentheses are dropped when neither is known.
std::string lockHolderText(const LockHolder& l) {
  std::string who = l.operatorName;
  if (!l.station.empty()) who += (who.empty() ? "" : " at ") + stationText(l.station);
  std::string s = "session " + std::to_string(l.sessionId);
  if (!who.empty()) s += " (" + who + ")";
  return s + " since " + dateTimeText(l.since, false);
}

std::string runningText(const Configuration& c) {
  if (c.lock) return "yes: " + lockHolderText(*c.lock);
  return c.flaggedRunning ? "flagged as running (JESTURUCHOMIONY), not locked" : "no";
}

}  // namespace kerv::host
