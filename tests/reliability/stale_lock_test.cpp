// Locks that outlive their run: a run killed with its worker leaves its
// configuration locked, and the next run takes the lock over; a lock of a live
// run, or of a holder that cannot be checked, is kept; `unlock` clears one on
// purpose. Real worker processes over generated databases.
#include "host/cli/commands.h"
#include "host/run/host_session.h"
#include "host/run/import_fixture.h"
#include "platform/process_identity.h"

#include <optional>

namespace kerv::host {
namespace {

using namespace test_run;
using State = HolderCheck::State;

/// A station record as a kerv-import run writes it, with its parts chosen.
std::string station(const std::string& host, long pid, unsigned long long ticks, long worker,
                    unsigned long long workerTicks, const std::string& boot, const std::string& ns) {
  return "kerv-import@" + host + " pid=" + std::to_string(pid) + "/" + std::to_string(ticks) +
         " worker=" + std::to_string(worker) + "/" + std::to_string(workerTicks) + " boot=" + boot + " ns=" + ns;
}

/// The pid of a process that has ended (and been reaped).
long endedPid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

/// A child that has ended and is not reaped yet, with its start time; reaped when destroyed.
struct Zombie {
  Zombie() {
    int go[2];
    EXPECT_EQ(::pipe(go), 0);
    pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char c;
      [[maybe_unused]] ssize_t n = ::read(go[0], &c, 1);
      ::_exit(0);
    }
    ticks = platform::processStartTicks(pid).value_or(0);
    ::close(go[0]);
    ::close(go[1]);  // the child's read returns: it ends, and stays a zombie until reaped
    siginfo_t info {};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  }
  ~Zombie() { ::waitpid(pid, nullptr, 0); }
  pid_t pid = -1;
  unsigned long long ticks = 0;
};

/// A session record of a run elsewhere whose last beat is `age` old by the CRM's clock `now`.
std::string leasedElsewhere(DateTime now, std::chrono::seconds age) {
  return station("erp-02", 4711, 5, 4712, 6, "other-boot", "pid:[4026531836]") + " beat=" +
         formatDateTime("yyyy-mm-dd'T'hh:nn:ss", now + static_cast<double>(-age.count()) / 86400.0);
}

TEST(HolderCheck, TellsLiveEndedAndUncheckableHolders) {
  const std::string host = platform::hostName(), boot = platform::bootId(), ns = platform::pidNamespace();
  const long me = ::getpid(), gone = endedPid();
  const unsigned long long ticks = *platform::processStartTicks(me);
  const Zombie zombie;
  ASSERT_GT(zombie.ticks, 0u);
  struct Case {
    const char* what;
    std::string station;
    State state;
  };
  const Case cases[] = {
      {"this process", sessionStation(0), State::Alive},
      {"its pid with another start time (a reused pid)", station(host, me, ticks + 1, 0, 0, boot, ns), State::Gone},
      {"a pid no process has", station(host, gone, 5, 0, 0, boot, ns), State::Gone},
      {"the host gone, its worker alive", station(host, gone, 5, me, ticks, boot, ns), State::Alive},
      {"the host gone, its worker's pid reused", station(host, gone, 5, me, ticks + 1, boot, ns), State::Gone},
      {"the host ended and not reaped yet (a zombie)", station(host, zombie.pid, zombie.ticks, 0, 0, boot, ns),
       State::Gone},
      {"an earlier boot of this machine", station(host, me, ticks, 0, 0, "0-earlier-boot", ns), State::Gone},
      {"another machine", station(host + "-other", gone, 5, 0, 0, boot, ns), State::Unknown},
      {"another pid namespace", station(host, gone, 5, 0, 0, boot, "pid:[1]"), State::Unknown},
      {"no session record", "", State::Unknown},
      {"a station of the CRM application", "BIURO-2", State::Unknown},
      {"a record of ours cut short", "kerv-import@" + host + " pid=" + std::to_string(gone) + "/5", State::Unknown},
      {"a record with a word too many", station(host, gone, 5, 0, 0, boot, ns) + " x", State::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(checkHolder(c.station).state, c.state) << c.what << ": " << c.station;

  // With the CRM's clock known, a record elsewhere is judged by its lease; this
  // machine's processes still tell for certain, whatever the lease says.
  DateTimeParts clock = DateTime::now().decode();
  clock.millisecond = 0;  // beats are kept to the second
  const DateTime now = DateTime::encode(clock);
  const LeaseRule lease{now, 300s};
  struct LeaseCase {
    const char* what;
    std::string station;
    State state;
    const char* says;
  };
  const LeaseCase leased[] = {
      {"renewed 20 s ago elsewhere", leasedElsewhere(now, 20s), State::Alive, "renewed its lease 20 s ago"},
      {"renewed 10 min ago elsewhere", leasedElsewhere(now, 600s), State::Gone,
       "kerv-import pid 4711 on erp-02 last renewed its lease 10 min ago, longer than the lease timeout of 5 min"},
      {"renewed just within the limit", leasedElsewhere(now, 290s), State::Alive, "4 min 50 s ago"},
      {"elsewhere without a lease", station("erp-02", 4711, 5, 0, 0, "b", ns), State::Unknown, "another machine"},
      {"this machine, ended, with a fresh lease", station(host, gone, 5, 0, 0, boot, ns) + " beat=" +
           formatDateTime("yyyy-mm-dd'T'hh:nn:ss", now), State::Gone, "has ended"},
      {"a beat that is no date", station("erp-02", 4711, 5, 0, 0, "b", ns) + " beat=yesterday", State::Unknown,
       "not to a kerv-import run"},
  };
  for (const LeaseCase& c : leased) {
    const HolderCheck check = checkHolder(c.station, lease);
    EXPECT_EQ(check.state, c.state) << c.what << ": " << c.station;
    EXPECT_NE(check.why.find(c.says), std::string::npos) << c.what << ": " << check.why;
  }
  EXPECT_EQ(stationText(sessionStation(0)), "kerv-import pid " + std::to_string(me) + " on " + host);
}

class StaleLock : public ImportFixture {
 protected:
  void SetUp() override {
    ImportFixture::SetUp();
    configId = addConfiguration(dir.file("logs"));
  }

  /// Locks the configuration for `session`, recorded with `stationText`, and marks it running.
  void lockFor(int session, const std::string& stationText) {
    execute("insert into SESJE (IDSESJI, NAZWASTACJI) values (" + std::to_string(session) + ", '" + stationText +
            "')");
    execute("insert into BLOKADY (TYPOBIEKTU, IDOBIEKTU, IDSESJI) values (100, " + std::to_string(configId) + ", " +
            std::to_string(session) + ")");
    execute("update KONFIMPORT set JESTURUCHOMIONY = 1 where IDKONFIMPORT = " + std::to_string(configId));
  }

  /// (JESTURUCHOMIONY set and not 0, number of lock rows of the configuration)
  std::pair<bool, int> marks() {
    const std::string id = std::to_string(configId);
    return {count("select coalesce(JESTURUCHOMIONY, 0) from KONFIMPORT where IDKONFIMPORT = " + id) != 0,
            count("select count(*) from BLOKADY where TYPOBIEKTU = 100 and IDOBIEKTU = " + id)};
  }
  int sessionsOfOurs() { return count("select count(*) from SESJE where NAZWASTACJI starting with 'kerv-import@'"); }

  int command(const Command& c, std::vector<std::string> args, std::string& out) {
    std::ostringstream o, e;
    int code = c.run(args, o, e);
    out = o.str() + e.str();
    return code;
  }
  int unlock(bool force, std::string& out) {
    std::vector<std::string> args{crm, "--config", std::to_string(configId)};
    if (force) args.push_back("--force");
    return command(kUnlockCommand, args, out);
  }
  int run(std::string& out) {
    return command(kRunCommand, {crm, "--config", std::to_string(configId), "--worker", kWorkerProgram}, out);
  }

  int configId = 0;
};

TEST_F(StaleLock, ARunKilledWithItsWorkerIsTakenOverByTheNextRun) {
  {
    HostProcess killed({"run", crm, "--config", std::to_string(configId), "--plain", "--verbose"});
    pid_t worker = workerPid(killed.waitForLine("Started ", 60s));
    ASSERT_GT(worker, 0) << killed.output();
    ASSERT_FALSE(killed.waitForLine("Warehouses     ", 60s).empty()) << killed.output();
    ::kill(worker, SIGKILL);
    ::kill(killed.pid(), SIGKILL);
    EXPECT_EQ(killed.wait(30s), 128 + SIGKILL);
    for (int i = 0; i < 100 && ::kill(worker, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(bookkeeping(configId).second, 1) << "the killed run left its lock";
  ASSERT_EQ(sessionsOfOurs(), 1) << "and the record of its session";

  HostProcess next({"run", crm, "--config", std::to_string(configId), "--plain", "--verbose"});
  EXPECT_EQ(next.wait(300s), 0) << next.output();
  EXPECT_NE(next.output().find("Took over the lock of configuration " + std::to_string(configId) + " left by session "),
            std::string::npos)
      << next.output();
  EXPECT_NE(next.output().find(" since "), std::string::npos);
  EXPECT_NE(next.output().find("has ended."), std::string::npos) << next.output();
  EXPECT_EQ(bookkeeping(configId), std::make_pair(true, 0)) << "no stale lock, no running mark";
  EXPECT_EQ(sessionsOfOurs(), 0) << "both runs' session records are gone";
}

TEST_F(StaleLock, ALeaseFromAnotherMachineIsTakenOverOnceItExpires) {
  DateTime now;
  {
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    now = crmClock(*att, tr);
  }
  struct Case {
    const char* what;
    std::chrono::seconds age;
    const char* leaseTimeout;  ///< nullptr: the default
    int exit;
    const char* says;
  };
  const Case cases[] = {
      {"renewed 20 s ago", 20s, nullptr, 4, nullptr},  // judged again by unlock, a moment later
      {"renewed 20 s ago, a lease timeout of 10 s", 20s, "10", 0, "last renewed its lease 2"},
      {"renewed 10 min ago", 600s, nullptr, 0,
       "kerv-import pid 4711 on erp-02) since "},
  };
  int session = 9100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lockFor(++session, leasedElsewhere(now, c.age));
    std::vector<std::string> args{crm, "--config", std::to_string(configId), "--worker", kWorkerProgram};
    if (c.leaseTimeout) args.insert(args.end(), {"--lease-timeout", c.leaseTimeout});
    std::string out;
    EXPECT_EQ(command(kRunCommand, args, out), c.exit) << out;
    if (c.exit == 0) {
      EXPECT_NE(out.find("Took over the lock of configuration " + std::to_string(configId) + " left by session " +
                         std::to_string(session)),
                std::string::npos)
          << out;
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
      EXPECT_NE(out.find("ago, longer than the lease timeout of "), std::string::npos) << out;
      EXPECT_EQ(marks(), std::make_pair(false, 0));
      EXPECT_EQ(sessionsOfOurs(), 0) << "the holder's record went with its lock, the run's own at its end";
    } else {
      EXPECT_EQ(out.find("Took over"), std::string::npos) << out;
      EXPECT_EQ(marks(), std::make_pair(true, 1)) << "a renewed lease keeps its lock";
      EXPECT_EQ(unlock(false, out), 4) << out;
      EXPECT_NE(out.find("renewed its lease 2"), std::string::npos) << out;
      EXPECT_EQ(unlock(true, out), 0) << out;
      execute("delete from SESJE");
    }
  }
}

TEST_F(StaleLock, ARunRenewsItsLeaseAndStopsWhenItsLockIsRemoved) {
  // The run's before-hook waits on a row this test keeps locked (the worker's transaction waits on
  // conflicts), until the test rolls its change back: the run stays in the hook however slow the
  // machine is, waiting in the lock manager rather than spinning in the engine.
  execute("create table TEST_GATE (N integer)");
  execute("insert into TEST_GATE (N) values (0)");
  execute("alter procedure SP_ON_BEFORE_I (AIDKONFIMPORT integer) returns (ORESULT integer, OMESSAGE varchar(255)) "
          "as begin update TEST_GATE set N = N; ORESULT = 0; OMESSAGE = ''; suspend; end");
  auto gate = openDatabase(crm, 1, {});
  std::optional<db::Transaction> closed(std::in_place, *gate);
  db::Query(*gate, *closed, "update TEST_GATE set N = 1").execute();
  const auto openGate = [&] { closed.reset(); };  // rolled back
  HostProcess run({"run", crm, "--config", std::to_string(configId), "--plain", "--verbose", "--lease-timeout", "3"});
  ASSERT_FALSE(run.waitForLine("Started ", 60s).empty()) << run.output();
  ASSERT_FALSE(run.waitForLine("wersja serwera SQL", 60s).empty()) << run.output();  // the hook comes next
  const std::string mine = "select NAZWASTACJI from SESJE where NAZWASTACJI starting with 'kerv-import@' and "
                           "NAZWASTACJI containing ' pid=" + std::to_string(run.pid()) + "/'";
  const auto beat = [&] {
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr, mine);
    q.open();
    const std::string station = q.eof() ? "" : q.fieldAt(0).asText();
    const auto at = station.find(" beat=");
    return at == std::string::npos ? std::string() : station.substr(at + 6);
  };
  const std::string first = beat();
  ASSERT_FALSE(first.empty()) << "the run records its session with a beat";
  std::this_thread::sleep_for(2500ms);
  const std::string later = beat();
  EXPECT_GT(later, first) << "renewed within the lease timeout";

  // Its lock removed by force: the run stops rather than overlap with another.
  std::string out;
  EXPECT_EQ(unlock(true, out), 0) << out;
  EXPECT_FALSE(run.waitForLine("the session record of this run is gone from the CRM", 60s).empty())
      << run.output();
  EXPECT_EQ(run.output().find("Before: "), std::string::npos) << "still in the hook";
  openGate();
  EXPECT_EQ(run.wait(120s), 3) << run.output();
}

TEST_F(StaleLock, ALockOfALiveRunIsKeptAndUnlockNeedsForce) {
  lockFor(7001, sessionStation(0));  // this test process: alive
  std::string out;
  EXPECT_EQ(run(out), 4) << out;
  EXPECT_EQ(out.find("Took over"), std::string::npos) << out;
  EXPECT_EQ(bookkeeping(configId), std::make_pair(false, 1));

  EXPECT_EQ(unlock(false, out), 4) << out;
  EXPECT_NE(out.find("is running"), std::string::npos) << out;
  EXPECT_NE(out.find("--force"), std::string::npos) << out;
  EXPECT_EQ(bookkeeping(configId), std::make_pair(false, 1)) << "refused: nothing removed";

  EXPECT_EQ(unlock(true, out), 0) << out;
  EXPECT_NE(out.find("Removed the lock of configuration " + std::to_string(configId) + " (session 7001"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("forced"), std::string::npos) << out;
  EXPECT_EQ(bookkeeping(configId), std::make_pair(true, 0));
  EXPECT_EQ(run(out), 0) << out;
}

TEST_F(StaleLock, TheScheduleRunsAConfigurationWhoseHolderHasEnded) {
  lockFor(7002, station(platform::hostName(), endedPid(), 5, 0, 0, platform::bootId(), platform::pidNamespace()));
  std::string out;
  EXPECT_EQ(command(kScheduleCommand,
                    {crm, "--once", "--config", std::to_string(configId), "--worker", kWorkerProgram}, out),
            0)
      << out;
  EXPECT_EQ(out.find("not started, another import of it is running"), std::string::npos) << out;
  EXPECT_NE(out.find("Took over the lock of configuration " + std::to_string(configId) + " left by session 7002"),
            std::string::npos)
      << out;
  EXPECT_EQ(bookkeeping(configId), std::make_pair(true, 0));
}

TEST_F(StaleLock, ASessionOfTheCrmApplicationIsNeverOverwritten) {
  execute("insert into SESJE (IDSESJI, IDOPERATORA, NAZWASTACJI) values (4242, 1, 'BIURO-2')");
  std::string out;
  EXPECT_EQ(command(kRunCommand,
                    {crm, "--config", std::to_string(configId), "--session", "4242", "--worker", kWorkerProgram}, out),
            0)
      << out;
  EXPECT_NE(out.find("not recorded: session 4242 is recorded for BIURO-2 in the CRM; it is left as it is"),
            std::string::npos)
      << out;
  EXPECT_EQ(count("select count(*) from SESJE where IDSESJI = 4242 and NAZWASTACJI = 'BIURO-2' and IDOPERATORA = 1"), 1);
  EXPECT_EQ(bookkeeping(configId).second, 0);
}

TEST_F(StaleLock, UnlockRemovesWhatItMayAndSaysWhatItDid) {
  const std::string host = platform::hostName(), boot = platform::bootId(), ns = platform::pidNamespace();
  struct Case {
    const char* what;
    std::string station;  ///< empty: no lock at all
    bool flagOnly;        ///< the running mark without a lock
    int exitWithoutForce;
    const char* says;
  };
  const Case cases[] = {
      {"no lock", "", false, 0, "is not locked; nothing to remove"},
      {"a running mark without a lock", "", true, 0, "had no lock; cleared its running mark"},
      {"an ended run", station(host, endedPid(), 5, 0, 0, boot, ns), false, 0, "has ended) and cleared"},
      {"another machine", station(host + "-other", 4711, 5, 0, 0, boot, ns), false, 4, "runs on another machine"},
      {"the CRM application's session", "BIURO-2", false, 4, "not to a kerv-import run"},
  };
  int session = 8000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.station.empty()) lockFor(++session, c.station);
    if (c.flagOnly) execute("update KONFIMPORT set JESTURUCHOMIONY = 1 where IDKONFIMPORT = " + std::to_string(configId));
    std::string out;
    EXPECT_EQ(unlock(false, out), c.exitWithoutForce) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    if (c.exitWithoutForce != 0) {
      EXPECT_EQ(marks(), std::make_pair(true, 1)) << "refused: nothing removed";
      EXPECT_EQ(unlock(true, out), 0) << out;
    }
    EXPECT_EQ(marks(), std::make_pair(false, 0)) << out;
  }
  std::string out;
  EXPECT_EQ(command(kUnlockCommand, {crm, "--config", "999"}, out), 1);
  EXPECT_NE(out.find("there is no configuration 999"), std::string::npos) << out;
}

}  // namespace
}  // namespace kerv::host
