/*
 * Records and judges the sessions under which kerv-import runs hold their locks, using the CRM's
 * SESJE table. sessionStation builds the NAZWASTACJI text that names the host, boot id, pid
 * namespace and the host and worker processes by pid and start ticks. parseStation reads that text
 * back, and checkHolder uses it to decide whether a holder is alive, gone or unknown: by its
 * processes when it is of this machine, boot and namespace, otherwise by the age of its beat.
 * recordSession writes the record with a first beat, and renewLease rewrites the beat only while
 * the record is still this run's. forgetSession and forgetEndedSessions delete records once no
 * BLOKADY row of the session is left; stored text is CP1250 and beats come from crmClock.
 */
#include "host/run/host_session.h"

#include "db/query.h"
#include "platform/cp1250.h"
#include "platform/process_identity.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

namespace kerv::host {

namespace {

constexpr std::string_view kPrefix = "kerv-import@";
// Separates the station from its beat; sameStation and the SQL of renewLease and forgetSession
// match a record by station followed by this text, so the beat must stay the last field.
constexpr std::string_view kBeat = " beat=";

/// A process as a session record names it.
struct ProcessMark {
  long pid = 0;
  // Pid and start ticks together name one process, so a pid reused by a later process does not
  // match an old mark.
  unsigned long long ticks = 0;
};

struct StationRecord {
  std::string host, boot, ns;
  ProcessMark hostProcess, worker;
  std::optional<DateTime> beat;
};

std::string markText(const ProcessMark& m) { return std::to_string(m.pid) + "/" + std::to_string(m.ticks); }

// When the start ticks cannot be read, both fields stay 0, and alive() then reports the mark as
// not running.
ProcessMark markOf(long pid) {
  ProcessMark m;
  if (auto ticks = platform::processStartTicks(pid)) {
    m.pid = pid;
    m.ticks = *ticks;
  }
  return m;
}

// Example: text "pid=4711/88213" with key "pid=" gives pid 4711 and ticks 88213; a missing slash,
// a negative pid or any trailing character fails.
bool parseMark(const std::string& text, std::string_view key, ProcessMark& m) {
  if (text.compare(0, key.size(), key) != 0) return false;
  std::istringstream in(text.substr(key.size()));
  char slash = 0;
  if (!(in >> m.pid >> slash >> m.ticks) || slash != '/' || m.pid < 0) return false;
  return in.peek() == std::char_traits<char>::eof();
}

/// "2024-05-01T09:12:30": a beat in the CRM's clock, to the second.
std::string beatText(DateTime t) { return formatDateTime("yyyy-mm-dd'T'hh:nn:ss", t); }

std::optional<DateTime> parseBeat(const std::string& text) {
  int y, mo, d, h, mi, se;
  char tail = 0;
  // A character after the seconds makes sscanf return 7, so only a beat that ends at the seconds
  // is accepted; tryEncode rejects impossible dates.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail) != 6) return std::nullopt;
  return DateTime::tryEncode(y, mo, d, h, mi, se);
}

// Fields must come in the order host, pid=, worker=, boot=, ns=, with an optional beat= last and
// nothing after it. The host pid must be above 0, while a worker mark of 0/0 (no worker yet) is
// accepted; boot and ns must not be empty.
std::optional<StationRecord> parseStation(const std::string& station) {
  if (station.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::istringstream in(station.substr(kPrefix.size()));
  StationRecord r;
  std::string pid, worker, boot, ns, beat, extra;
  if (!(in >> r.host >> pid >> worker >> boot >> ns)) return std::nullopt;
  if (in >> beat) {
    if (beat.compare(0, 5, "beat=") != 0 || !(r.beat = parseBeat(beat.substr(5))) || (in >> extra))
      return std::nullopt;
  }
  if (!parseMark(pid, "pid=", r.hostProcess) || r.hostProcess.pid <= 0 || !parseMark(worker, "worker=", r.worker))
    return std::nullopt;
  if (boot.compare(0, 5, "boot=") != 0 || ns.compare(0, 3, "ns=") != 0) return std::nullopt;
  r.boot = boot.substr(5);
  r.ns = ns.substr(3);
  if (r.boot.empty() || r.ns.empty()) return std::nullopt;
  return r;
}

// Running means the pid still exists with the same start ticks as recorded.
bool alive(const ProcessMark& m) {
  if (m.pid <= 0) return false;
  auto ticks = platform::processStartTicks(m.pid);
  return ticks && *ticks == m.ticks;
}

/// "45 s", "7 min 12 s", "2 h 5 min" for a person.
std::string ageText(long long seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600)
    return std::to_string(seconds / 60) + " min" + (seconds % 60 ? " " + std::to_string(seconds % 60) + " s" : "");
  // Above an hour the seconds are dropped: 7500 s gives 7500 / 3600 = 2 h and 7500 / 60 % 60 = 5
  // min.
  return std::to_string(seconds / 3600) + " h" + (seconds / 60 % 60 ? " " + std::to_string(seconds / 60 % 60) + " min" : "");
}

/// The record of `station` as stored, with the beat of `now`.
std::string withBeat(const std::string& station, DateTime now) {
  // The stored text is CP1250, so every comparison with a stored record converts the station the
  // same way.
  return utf8ToCp1250(station + std::string(kBeat) + beatText(now));
}

}  // namespace

std::chrono::seconds leaseRenewalInterval(std::chrono::seconds timeout) {
  // Example: 300 s gives 100 s, clamped to 10 s; 2 s gives 0 s after integer division, clamped to
  // 1 s.
  return std::clamp(timeout / 3, std::chrono::seconds(1), std::chrono::seconds(10));
}

int defaultSessionId() {
  // FNV-1a over what names this process among all machines; folded into 1 .. 2^31 - 1.
  std::uint64_t h = 1469598103934665603ULL;
  // Host name and boot id separate machines and restarts, and pid/start ticks separate processes
  // on one of them.
  for (unsigned char c : platform::hostName() + "|" + platform::bootId() + "|" + markText(markOf(::getpid()))) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return static_cast<int>(1 + (h ^ (h >> 31)) % 2147483646ULL);
}

std::string sessionStation(long workerPid) {
  std::string s(kPrefix);
  s += platform::hostName() + " pid=" + markText(markOf(::getpid()));
  s += " worker=" + markText(markOf(workerPid));
  s += " boot=" + platform::bootId() + " ns=" + platform::pidNamespace();
  return s;
}

bool sameStation(const std::string& recorded, const std::string& station) {
  // An empty station would match any record that merely starts with " beat=", so it matches
  // nothing.
  return !station.empty() && (recorded == station || recorded.starts_with(station + std::string(kBeat)));
}

std::string stationText(const std::string& station) {
  auto r = parseStation(station);
  if (!r) return station;
  return "kerv-import pid " + std::to_string(r->hostProcess.pid) + " on " + r->host;
}

HolderCheck checkHolder(const std::string& station, const LeaseRule& lease) {
  using State = HolderCheck::State;
  if (station.empty()) return {State::Unknown, "no session record names its holder"};
  auto r = parseStation(station);
  if (!r) return {State::Unknown, "its session belongs to " + station + ", not to a kerv-import run"};
  const std::string who = stationText(station);
  const std::string boot = platform::bootId();
  const bool here = r->host == platform::hostName() && r->ns == platform::pidNamespace();
  // Processes of this machine, boot and pid namespace tell for certain.
  if (here && !boot.empty() && r->boot == boot) {
    if (alive(r->hostProcess)) return {State::Alive, who + " is running"};
    if (alive(r->worker))
      return {State::Alive, "the worker (pid " + std::to_string(r->worker.pid) + ") of " + who + " is running"};
    return {State::Gone, who + " has ended"};
  }
  // Anywhere else the lease does. A fresh lease is kept even when the record names this
  // machine before a restart: another machine may carry the same name.
  if (r->beat && lease.crmNow != kZeroDate) {
    // The DateTime difference counts days, so it is multiplied by 86400 to get seconds; a beat
    // ahead of the CRM clock counts as 0 s.
    const long long age = std::max(0LL, std::llround((lease.crmNow.value - r->beat->value) * 86400.0));
    if (age > lease.timeout.count())
      return {State::Gone, who + " last renewed its lease " + ageText(age) + " ago, longer than the lease timeout of " +
                               ageText(lease.timeout.count())};
    return {State::Alive, who + " renewed its lease " + ageText(age) + " ago"};
  }
  // With no usable lease, another host or namespace cannot be judged. The same host and namespace
  // with a different boot id means the recorded processes died with the restart.
  if (r->host != platform::hostName()) return {State::Unknown, who + " runs on another machine"};
  if (r->ns != platform::pidNamespace()) return {State::Unknown, who + " runs in another pid namespace (container)"};
  if (boot.empty()) return {State::Unknown, "this machine's boot id cannot be read"};
  return {State::Gone, who + " ran before this machine was restarted"};
}

DateTime crmClock(db::Attachment& crm, db::Transaction& tr) {
  db::Query q(crm, tr, "select current_timestamp from rdb$database");
  q.open();
  return q.fieldAt(0).asDateTime();
}

bool recordSession(db::Attachment& crm, int sessionId, const std::string& station, std::string* why) {
  db::Transaction tr(crm);
  // The CRM clock read here is both the beat written and the time the existing record's lease is
  // judged against, with the default timeout.
  const DateTime now = crmClock(crm, tr);
  db::Query read(crm, tr, "select NAZWASTACJI from SESJE where IDSESJI = :S");
  read.param("S").setInt(sessionId);
  read.open();
  if (!read.eof()) {
    const std::string recorded = cp1250ToUtf8(trim(read.field("NAZWASTACJI").asText()));
    auto before = parseStation(recorded), mine = parseStation(station);
    // Same host, pid and start ticks means this very process is recording again, which may
    // overwrite its own record whatever its lease says.
    const bool sameProcess = before && mine && before->host == mine->host &&
                             before->hostProcess.pid == mine->hostProcess.pid &&
                             before->hostProcess.ticks == mine->hostProcess.ticks;
    // Another program's session, or a kerv-import that may still run under the same id, stays.
    if (!before || (!sameProcess && checkHolder(recorded, {now}).state != HolderCheck::State::Gone)) {
      if (why)
        *why = "session " + std::to_string(sessionId) + " is recorded for " +
               (recorded.empty() ? std::string("another program") : stationText(recorded)) +
               " in the CRM; it is left as it is";
      // Committing the read-only work ends the transaction before reporting that the session is
      // held by someone else.
      tr.commit();
      return false;
    }
  }
  read.close();
  // A missing row is inserted and an existing one, judged ended or this process's, is overwritten
  // under the same IDSESJI.
  db::Query write(crm, tr,
                  "update or insert into SESJE (IDSESJI, NAZWASTACJI, DATAPOCZATKU) values (:S, :N, 'NOW') "
                  "matching (IDSESJI)");
  write.param("S").setInt(sessionId);
  write.param("N").setText(withBeat(station, now));
  write.execute();
  tr.commit();
  return true;
}

bool renewLease(db::Attachment& crm, int sessionId, const std::string& station) {
  db::Transaction tr(crm);
  const DateTime now = crmClock(crm, tr);
  // The record must still be this station's, bare or with any beat; if another run has rewritten
  // it or it was deleted, no row changes and renewLease returns false.
  db::Query q(crm, tr,
              "update SESJE set NAZWASTACJI = :N where IDSESJI = :S and "
              "(NAZWASTACJI = :B or NAZWASTACJI starting with :BB)");
  q.param("N").setText(withBeat(station, now));
  q.param("S").setInt(sessionId);
  q.param("B").setText(utf8ToCp1250(station));
  q.param("BB").setText(utf8ToCp1250(station + std::string(kBeat)));
  q.execute();
  const bool ours = q.rowsAffected() > 0;
  tr.commit();
  return ours;
}

void forgetSession(db::Attachment& crm, int sessionId, const std::string& station) {
  db::Transaction tr(crm);
  // Both :S and :S2 take the session id; the record stays while any BLOKADY row of the session
  // remains.
  db::Query q(crm, tr,
              "delete from SESJE where IDSESJI = :S and (NAZWASTACJI = :B or NAZWASTACJI starting with :BB) and "
              "not exists (select 1 from BLOKADY b where b.IDSESJI = :S2)");
  q.param("S").setInt(sessionId);
  q.param("S2").setInt(sessionId);
  q.param("B").setText(utf8ToCp1250(station));
  q.param("BB").setText(utf8ToCp1250(station + std::string(kBeat)));
  q.execute();
  tr.commit();
}

void forgetEndedSessions(db::Attachment& crm, std::chrono::seconds leaseTimeout) {
  db::Transaction tr(crm);
  const LeaseRule lease{crmClock(crm, tr), leaseTimeout};
  db::Query q(crm, tr,
              "select s.IDSESJI, s.NAZWASTACJI from SESJE s where s.NAZWASTACJI starting with 'kerv-import@' and "
              "not exists (select 1 from BLOKADY b where b.IDSESJI = s.IDSESJI)");
  q.open();
  std::vector<std::pair<int, std::string>> ended;
  for (; !q.eof(); q.next()) {
    // The raw stored value, still CP1250 and untrimmed, is kept so that the delete below matches
    // exactly the record that was judged.
    const std::string station = q.field("NAZWASTACJI").asText();
    if (checkHolder(cp1250ToUtf8(trim(station)), lease).state == HolderCheck::State::Gone)
      ended.emplace_back(q.field("IDSESJI").asInt(), station);
  }
  q.close();
  // Matching NAZWASTACJI exactly spares a record whose beat changed after it was read, and the
  // BLOKADY check spares one whose session has taken a lock since.
  db::Query del(crm, tr,
                "delete from SESJE where IDSESJI = :S and NAZWASTACJI = :N and "
                "not exists (select 1 from BLOKADY b where b.IDSESJI = :S2)");
  for (const auto& [session, station] : ended) {
    del.param("S").setInt(session);
    del.param("S2").setInt(session);
    del.param("N").setText(station);
    del.execute();
  }
  tr.commit();
}

}  // namespace kerv::host
