#include "host/run/host_session.h"

#include "db/query.h"
#include "db/transaction.h"
#include "platform/cp1250.h"
#include "platform/process_identity.h"

#include <unistd.h>

#include <sstream>

namespace kerv::host {

namespace {

constexpr std::string_view kPrefix = "kerv-import@";

/// A process as a session record names it.
struct ProcessMark {
  long pid = 0;
  unsigned long long ticks = 0;
};

struct StationRecord {
  std::string host, boot, ns;
  ProcessMark hostProcess, worker;
};

std::string markText(const ProcessMark& m) { return std::to_string(m.pid) + "/" + std::to_string(m.ticks); }

ProcessMark markOf(long pid) {
  ProcessMark m;
  if (auto ticks = platform::processStartTicks(pid)) {
    m.pid = pid;
    m.ticks = *ticks;
  }
  return m;
}

bool parseMark(const std::string& text, std::string_view key, ProcessMark& m) {
  if (text.compare(0, key.size(), key) != 0) return false;
  std::istringstream in(text.substr(key.size()));
  char slash = 0;
  if (!(in >> m.pid >> slash >> m.ticks) || slash != '/' || m.pid < 0) return false;
  return in.peek() == std::char_traits<char>::eof();
}

std::optional<StationRecord> parseStation(const std::string& station) {
  if (station.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::istringstream in(station.substr(kPrefix.size()));
  StationRecord r;
  std::string pid, worker, boot, ns, extra;
  if (!(in >> r.host >> pid >> worker >> boot >> ns) || (in >> extra)) return std::nullopt;
  if (!parseMark(pid, "pid=", r.hostProcess) || r.hostProcess.pid <= 0 || !parseMark(worker, "worker=", r.worker))
    return std::nullopt;
  if (boot.compare(0, 5, "boot=") != 0 || ns.compare(0, 3, "ns=") != 0) return std::nullopt;
  r.boot = boot.substr(5);
  r.ns = ns.substr(3);
  if (r.boot.empty() || r.ns.empty()) return std::nullopt;
  return r;
}

bool alive(const ProcessMark& m) {
  if (m.pid <= 0) return false;
  auto ticks = platform::processStartTicks(m.pid);
  return ticks && *ticks == m.ticks;
}

}  // namespace

std::string sessionStation(long workerPid) {
  std::string s(kPrefix);
  s += platform::hostName() + " pid=" + markText(markOf(::getpid()));
  s += " worker=" + markText(markOf(workerPid));
  s += " boot=" + platform::bootId() + " ns=" + platform::pidNamespace();
  return s;
}

std::string stationText(const std::string& station) {
  auto r = parseStation(station);
  if (!r) return station;
  return "kerv-import pid " + std::to_string(r->hostProcess.pid) + " on " + r->host;
}

HolderCheck checkHolder(const std::string& station) {
  using State = HolderCheck::State;
  if (station.empty()) return {State::Unknown, "no session record names its holder"};
  auto r = parseStation(station);
  if (!r) return {State::Unknown, "its session belongs to " + station + ", not to a kerv-import run"};
  const std::string who = stationText(station);
  if (r->host != platform::hostName()) return {State::Unknown, who + " runs on another machine"};
  if (r->ns != platform::pidNamespace()) return {State::Unknown, who + " runs in another pid namespace (container)"};
  const std::string boot = platform::bootId();
  if (boot.empty()) return {State::Unknown, "this machine's boot id cannot be read"};
  if (r->boot != boot) return {State::Gone, who + " ran before this machine was restarted"};
  if (alive(r->hostProcess)) return {State::Alive, who + " is running"};
  if (alive(r->worker))
    return {State::Alive, "the worker (pid " + std::to_string(r->worker.pid) + ") of " + who + " is running"};
  return {State::Gone, who + " has ended"};
}

bool recordSession(db::Attachment& crm, int sessionId, const std::string& station, std::string* why) {
  db::Transaction tr(crm);
  db::Query read(crm, tr, "select NAZWASTACJI from SESJE where IDSESJI = :S");
  read.param("S").setInt(sessionId);
  read.open();
  if (!read.eof()) {
    const std::string recorded = cp1250ToUtf8(trim(read.field("NAZWASTACJI").asText()));
    auto before = parseStation(recorded), now = parseStation(station);
    const bool sameProcess = before && now && before->host == now->host &&
                             before->hostProcess.pid == now->hostProcess.pid &&
                             before->hostProcess.ticks == now->hostProcess.ticks;
    // Another program's session, or a kerv-import that may still run under the same id, stays.
    if (!before || (!sameProcess && checkHolder(recorded).state != HolderCheck::State::Gone)) {
      if (why)
        *why = "session " + std::to_string(sessionId) + " is recorded for " +
               (recorded.empty() ? std::string("another program") : stationText(recorded)) +
               " in the CRM; it is left as it is";
      tr.commit();
      return false;
    }
  }
  read.close();
  db::Query write(crm, tr,
                  "update or insert into SESJE (IDSESJI, NAZWASTACJI, DATAPOCZATKU) values (:S, :N, 'NOW') "
                  "matching (IDSESJI)");
  write.param("S").setInt(sessionId);
  write.param("N").setText(utf8ToCp1250(station));
  write.execute();
  tr.commit();
  return true;
}

void forgetSession(db::Attachment& crm, int sessionId, const std::string& station) {
  db::Transaction tr(crm);
  db::Query q(crm, tr,
              "delete from SESJE where IDSESJI = :S and NAZWASTACJI = :N and "
              "not exists (select 1 from BLOKADY b where b.IDSESJI = :S2)");
  q.param("S").setInt(sessionId);
  q.param("S2").setInt(sessionId);
  q.param("N").setText(utf8ToCp1250(station));
  q.execute();
  tr.commit();
}

}  // namespace kerv::host
