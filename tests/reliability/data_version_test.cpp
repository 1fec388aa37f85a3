// Several configurations into one CRM: imports of one data version run one after
// the other (two started at once end as the same two made in turn), those of
// other data versions side by side; the data version's lock is taken over from a
// holder that has ended, kept for a live one, and waited for with --wait. Real
// worker processes over generated databases.
#include "host/cli/commands.h"
#include "host/run/group_lock.h"
#include "host/run/host_session.h"
#include "platform/process_identity.h"
#include "reliability/rerun_fixture.h"

namespace kerv::host {
namespace {

using namespace test_run;

class DataVersion : public RerunFixture {
 protected:
  /// A configuration of the shared source for `branch` under `version`, logging apart.
  int addBranch(int branch, int version) {
    return addConfiguration(dir.file("logs-" + std::to_string(branch)), [&](KonfImportRow& row) {
      row.set("IDODDZIALU", std::to_string(branch));
      row.set("WERSJAZRODLA", std::to_string(version));
    });
  }

  /// Holds the lock of data version 1 for `session`, recorded with `station`, as the run of configuration 7.
  void holdVersionOne(int session, const std::string& station) {
    execute("insert into SESJE (IDSESJI, NAZWASTACJI) values (" + std::to_string(session) + ", '" + station + "')");
    execute("insert into BLOKADY (TYPOBIEKTU, IDOBIEKTU, IDSESJI, OPIS) values (" +
            std::to_string(kDataVersionLockType) + ", 1, " + std::to_string(session) +
            ", 'kerv-import: configuration 7, data version 1')");
  }
  int versionLocks() {
    return count("select count(*) from BLOKADY where TYPOBIEKTU = " + std::to_string(kDataVersionLockType));
  }

  static std::vector<std::string> runArgs(int configId, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"run", "", "--config", std::to_string(configId), "--plain", "--verbose"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::vector<std::string> withCrm(std::vector<std::string> args) const {
    args[1] = crm;
    return args;
  }
};

/// A station of this machine whose processes have ended.
std::string endedStation() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return "kerv-import@" + platform::hostName() + " pid=" + std::to_string(child) + "/5 worker=0/0 boot=" +
         platform::bootId() + " ns=" + platform::pidNamespace();
}

TEST_F(DataVersion, TwoConfigurationsOfOneSourceStartedAtOnceRunOneAfterTheOther) {
  const int first = addBranch(1, 1), second = addBranch(2, 1);
  {
    HostProcess a(withCrm(runArgs(first, {"--wait"}))), b(withCrm(runArgs(second, {"--wait"})));
    EXPECT_EQ(a.wait(900s), 0) << a.output();
    EXPECT_EQ(b.wait(900s), 0) << b.output();
    const bool aWaited = a.output().find("Waiting for data version 1 of ") != std::string::npos;
    const bool bWaited = b.output().find("Waiting for data version 1 of ") != std::string::npos;
    EXPECT_NE(aWaited, bWaited) << "exactly one waits for the other:\n" << a.output() << "\n----\n" << b.output();
    const HostProcess& waited = aWaited ? a : b;
    EXPECT_NE(waited.output().find("held by the run of configuration " + std::to_string(aWaited ? second : first) +
                                   ": session "),
              std::string::npos)
        << waited.output();
    EXPECT_NE(waited.output().find("Data version 1 is free now; the run starts."), std::string::npos)
        << waited.output();
    const CrmState together = state();
    EXPECT_EQ(versionLocks(), 0) << "both gave the lock back";

    // The same two runs made in turn, in the order they ran.
    freshCrm();
    ASSERT_EQ(addBranch(1, 1), first);
    ASSERT_EQ(addBranch(2, 1), second);
    runToTheEnd(aWaited ? second : first);
    runToTheEnd(aWaited ? first : second);
    expectSameState(together, state());
  }
}

TEST_F(DataVersion, ConfigurationsOfOtherDataVersionsRunSideBySide) {
  // Goods under one data version, contractors under another: records of their own, so that
  // nothing but the data version's lock could keep them apart. The first has run once, so
  // the warehouses both read are there.
  const int first = addBranch(1, 1), second = addBranch(2, 2);
  execute("update KONFIMPORT set OPCJEIMPORTU = " + std::to_string((1 << 1) | (1 << 22)) +
          " where IDKONFIMPORT = " + std::to_string(first));
  execute("update KONFIMPORT set OPCJEIMPORTU = " + std::to_string((1 << 2) | (1 << 3)) +
          " where IDKONFIMPORT = " + std::to_string(second));
  runToTheEnd(first);
  // Without --wait: neither is refused for the other.
  HostProcess a(withCrm(runArgs(first))), b(withCrm(runArgs(second)));
  EXPECT_EQ(a.wait(900s), 0) << a.output();
  EXPECT_EQ(b.wait(900s), 0) << b.output();
  EXPECT_EQ(count("select count(distinct WERSJAZRODLA) from IMPEKSP"), 2);
  EXPECT_EQ(versionLocks(), 0);
}

TEST_F(DataVersion, ItsLockIsTakenOverFromAnEndedHolderAndKeptForALiveOne) {
  const int config = addBranch(1, 1);
  struct Case {
    const char* what;
    std::string station;
    int exit;
    const char* says;
  };
  const Case cases[] = {
      {"a live run (this test)", sessionStation(0), 4,
       "shares data version 1 (WERSJAZRODLA) with the import running now, the run of configuration 7: session 7101"},
      {"a run that has ended", endedStation(), 0, "Took over the lock of data version 1 left by session 7102"},
  };
  int session = 7100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    holdVersionOne(++session, c.station);
    std::ostringstream out, err;
    EXPECT_EQ(kRunCommand.run({crm, "--config", std::to_string(config), "--worker", kWorkerProgram}, out, err), c.exit)
        << out.str() << err.str();
    const std::string said = out.str() + err.str();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (c.exit == 4) {
      EXPECT_NE(said.find(" is running); imports of one data version keep the same pairings, so they run one at "
                          "a time. Run again once it has ended, or with --wait to wait for it."),
                std::string::npos)
          << said;
      EXPECT_EQ(versionLocks(), 1) << "the live holder keeps it";
      EXPECT_EQ(bookkeeping(config).second, 0) << "the worker never started";
      execute("delete from BLOKADY");
      execute("delete from SESJE");
    } else {
      EXPECT_EQ(versionLocks(), 0) << "taken over, and given back after the run";
      EXPECT_EQ(count("select count(*) from SESJE"), 0);
    }
  }
}

TEST_F(DataVersion, WaitWaitsForTheHolderAndGoesOnOrGivesUp) {
  const int config = addBranch(1, 1);
  holdVersionOne(7201, sessionStation(0));
  {
    // A limit: refused once it has passed.
    std::ostringstream out, err;
    EXPECT_EQ(kRunCommand.run({crm, "--config", std::to_string(config), "--wait", "2", "--worker", kWorkerProgram},
                              out, err),
              4);
    const std::string said = out.str() + err.str();
    EXPECT_NE(said.find("Waiting for data version 1 of " + crm + ", held by the run of configuration 7: session "
                        "7201"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("; up to 2 s (Ctrl-C stops waiting)."), std::string::npos) << said;
    EXPECT_NE(said.find("waited 2 s (--wait), it still runs."), std::string::npos) << said;
  }
  // Without a limit: it goes on once the holder is gone.
  HostProcess run(withCrm(runArgs(config, {"--wait"})));
  ASSERT_FALSE(run.waitForLine("Waiting for data version 1", 60s).empty()) << run.output();
  EXPECT_NE(run.output().find("; without a time limit"), std::string::npos) << run.output();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(run.output().find("Started "), std::string::npos) << "no worker while it waits";
  execute("delete from BLOKADY");
  EXPECT_EQ(run.wait(900s), 0) << run.output();
  EXPECT_NE(run.output().find("Data version 1 is free now; the run starts."), std::string::npos) << run.output();

  // Ctrl-C (SIGINT) while waiting: stopped, nothing left behind.
  holdVersionOne(7202, sessionStation(0));
  HostProcess stopped(withCrm(runArgs(config, {"--wait"})));
  ASSERT_FALSE(stopped.waitForLine("Waiting for data version 1", 60s).empty()) << stopped.output();
  ::kill(stopped.pid(), SIGINT);
  EXPECT_EQ(stopped.wait(60s), 3) << stopped.output();
  EXPECT_EQ(versionLocks(), 1) << "only the holder's";
  EXPECT_EQ(count("select count(*) from SESJE where IDSESJI not in (7201, 7202)"), 0)
      << "the waiting runs' records are gone";
}

}  // namespace
}  // namespace kerv::host
