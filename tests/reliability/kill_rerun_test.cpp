// A run killed (host and worker together) at any moment, or cut off from a
// database in the middle, and then run again ends in the same CRM as a run that
// was never interrupted: no record lost, doubled or half-written, no lock left
// behind. Real worker processes, every phase on.
#include "reliability/rerun_fixture.h"

namespace kerv::host {
namespace {

using namespace test_run;

class KillAndRerun : public RerunFixture {
 protected:
  /// Starts a run, waits for `phase` to begin, lets it work `after`, then kills
  /// the worker and the host together. False when the run ended first.
  bool killDuring(int configId, const std::string& phase, std::chrono::milliseconds after) {
    HostProcess run({"run", crm, "--config", std::to_string(configId), "--plain", "--verbose"});
    const pid_t worker = workerPid(run.waitForLine("Started ", 120s));
    EXPECT_GT(worker, 0) << run.output();
    if (worker <= 0) return false;
    const bool reached = !run.waitForLine("== " + phase, 600s).empty();
    if (reached) std::this_thread::sleep_for(after);
    ::kill(worker, SIGKILL);
    ::kill(run.pid(), SIGKILL);
    run.wait(60s);
    for (int i = 0; i < 200 && ::kill(worker, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
    return reached;
  }

  /// Cuts every attachment of `database` that belongs to another process, as a
  /// server going away does to its clients; the number cut.
  int cutConnections(const std::string& database) {
    auto att = openDatabase(database, database == crm ? 1 : 3, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr,
                "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection and "
                "MON$SERVER_PID <> " + std::to_string(::getpid()));
    q.execute();
    const int cut = static_cast<int>(q.rowsAffected());
    tr.commit();
    return cut;
  }
};

TEST_F(KillAndRerun, EndsInTheStateOfAnUninterruptedRun) {
  int configId = addConfiguration(dir.file("logs"));
  ASSERT_EQ(runToTheEnd(configId), 0);
  const auto reference = state();
  ASSERT_FALSE(reference.at("FAKDETAIL").empty());
  ASSERT_FALSE(reference.at("MAGDETAIL").empty());

  freshCrm();
  configId = addConfiguration(dir.file("logs"));
  // Each killed run starts over on what the runs before it left.
  const std::pair<const char*, int> points[] = {
      {"Goods", 300},   {"Contractors", 200},     {"Stock levels", 100},   {"Contact persons", 50},
      {"Invoice headers", 300}, {"Invoice items", 200}, {"Payments", 100}, {"Warehouse document items", 100},
  };
  int reached = 0;
  for (const auto& [phase, ms] : points) {
    SCOPED_TRACE(phase);
    reached += killDuring(configId, phase, std::chrono::milliseconds(ms)) ? 1 : 0;
    ASSERT_EQ(bookkeeping(configId).second, 1) << "the killed run holds its lock";
  }
  EXPECT_GE(reached, 6) << "most kills landed inside the run";

  ASSERT_EQ(runToTheEnd(configId), 0);
  EXPECT_EQ(bookkeeping(configId), std::make_pair(true, 0)) << "no stale lock, no running mark";
  expectSameState(state(), reference);

  ASSERT_EQ(runToTheEnd(configId), 0);
  EXPECT_TRUE(state() == reference) << "a further run changes nothing";
}

TEST_F(KillAndRerun, ALostConnectionFailsTheRunAndTheNextRunMendsIt) {
  int configId = addConfiguration(dir.file("logs"));
  ASSERT_EQ(runToTheEnd(configId), 0);
  const auto reference = state();

  struct Case {
    const char* database;
    const char* phase;
  };
  const Case cases[] = {{"source", "Invoice items"}, {"CRM", "Payments"}, {"CRM", "Goods"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.database) + " lost during " + c.phase);
    freshCrm();
    configId = addConfiguration(dir.file("logs"));
    HostProcess run({"run", crm, "--config", std::to_string(configId), "--plain", "--verbose"});
    ASSERT_FALSE(run.waitForLine("== " + std::string(c.phase), 600s).empty()) << run.output();
    const std::string database = std::string(c.database) == "CRM" ? crm : shared_->file("source.fdb");
    ASSERT_GT(cutConnections(database), 0);
    const int code = run.wait(600s);
    EXPECT_NE(code, 0) << run.output();
    EXPECT_LT(code, 128) << "no crash: " << run.output();
    EXPECT_NE(run.output().find("connection shutdown"), std::string::npos) << "the worker says why: " << run.output();
    EXPECT_NE(run.output().find("Run failed"), std::string::npos) << run.output();

    // What the broken run committed is whole: the next run completes it to the reference.
    ASSERT_EQ(runToTheEnd(configId), 0);
    EXPECT_TRUE(state() == reference);
  }
}

}  // namespace
}  // namespace kerv::host
