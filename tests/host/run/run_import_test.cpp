// kerv-import run against generated databases, with real worker processes: a
// whole run and a repeated one, Ctrl-C, a worker killed or frozen in the middle,
// a configuration locked by another import, and the ways a run cannot start.
#include "host/run/run_import.h"

#include "host/cli/commands.h"
#include "host/run/csv_check.h"
#include "host/run/import_fixture.h"

namespace kerv::host {
namespace {

using namespace test_run;

// Each test gets a fresh configuration whose log directory is the fixture's "logs" file.
class RunCommand : public ImportFixture {
 protected:
  void SetUp() override {
    ImportFixture::SetUp();
    configId = addConfiguration(dir.file("logs"));
  }

  // The tests read the first member as whether the protocol ran to CLOSE. They read the second as
  // the number of locks left on the configuration: 0 after a clean or failed start, 1 while
  // another import holds it.
  std::pair<bool, int> bookkeeping() { return ImportFixture::bookkeeping(configId); }

  // The leading "run" is the subcommand name. Tests that call `kRunCommand.run` directly erase it
  // first.
  std::vector<std::string> runArgs(const std::string& summary) const {
    return {"run", crm, "--config", std::to_string(configId), "--summary", summary};
  }

  int configId = 0;
};

TEST_F(RunCommand, WholeRunInPlainLinesAndARepeatedRunChangesNothing) {
  const fs::path summary = dir.path() / "run.json", rejections = dir.path() / "rejected.csv";
  std::vector<std::string> args = runArgs(summary.string());
  args.insert(args.end(), {"--rejections", rejections.string()});

  // The host's output is captured through a pipe, so the plain style is expected: no escape codes
  // and no carriage returns.
  HostProcess first(args);
  ASSERT_EQ(first.wait(120s), 0) << first.output();
  const std::string& out = first.output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no terminal codes when the output is a pipe";
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_NE(out.find("\nContractors   "), std::string::npos) << "a row per phase:\n" << out;
  EXPECT_EQ(out.find("Cały import zakończony pomyślnie!"), std::string::npos) << "log lines only with --verbose";
  EXPECT_EQ(out.find("REJECTED: "), std::string::npos) << "rejections only with --verbose";
  EXPECT_NE(out.find("\nRun completed ("), std::string::npos);
  // The closing line names the rejections file given with --rejections.
  EXPECT_NE(out.find(" skipped, record by record: " + rejections.string() + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Brak etapu importu"), std::string::npos) << "the demo's phase list names a phase the worker lacks";
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    // Lines that contain the temporary directory are left out of the width check, because the path
    // alone can be longer than 80 columns.
    if (l.find(dir.path().string()) == std::string::npos) {
      EXPECT_LE(displayWidth(l), 80u) << l;
    }
  }

  test::Json doc = readJson(summary);
  EXPECT_EQ(doc["outcome"].text, "completed");
  EXPECT_EQ(doc["exitCode"].integer(), 0);
  EXPECT_EQ(doc["configId"].integer(), configId);
  EXPECT_GT(doc["lockId"].integer(), 0);
  EXPECT_GT(doc["workerPeakKb"].integer(), 1000) << "the worker's peak memory, reaped with it";
  EXPECT_EQ(doc["logDir"].text, dir.file("logs"));
  const auto& phases = doc["phases"].items;
  // The phases the demo's options bring in: an option whose phases the worker lacks in part stays off.
  const std::int32_t demo = availableImportOptions(kDefaultImportOptions);
  // True when some option whose bit is set in `demo` lists this phase.
  auto wDemo = [demo](Phase faza) {
    for (const ImportOption& o : importOptions())
      if ((demo >> o.bit) & 1)
        for (Phase x : o.phases)
          if (x == faza) return true;
    return false;
  };
  // Every worker phase the demo options bring in must appear by name among the summary's phases.
  for (Phase known : kWorkerPhases) {
    if (!wDemo(known)) continue;
    bool found = false;
    for (const auto& p : phases) found = found || p["name"].text == phaseInfo(known).name;
    EXPECT_TRUE(found) << phaseInfo(known).name << " is missing from the summary";
  }
  for (const auto& p : phases) {
    EXPECT_TRUE(p["finished"].boolean) << p["name"].text;
    if (p["name"].text == "Contractors") {
      EXPECT_GT(p["new"].integer(), 0);
      // For Contractors, every row read lands in exactly one of new, unchanged, updated, rejected
      // or skipped.
      EXPECT_EQ(p["new"].integer() + p["unchanged"].integer() + p["updated"].integer() + p["rejected"].integer() +
                    p["skipped"].integer(),
                p["rows"].integer());
    }
  }
  // The rejections CSV holds one record per row for each rejected or skipped record in the run.
  EXPECT_EQ(static_cast<std::int64_t>(csvRecords(rejections).size()),
            doc["rejected"].integer() + doc["skipped"].integer())
      << "one row for each record left out";
  EXPECT_EQ(bookkeeping(), std::make_pair(true, 0)) << "the protocol ran to CLOSE";

  // Again, with the run's log lines: nothing new, every distinct rejection shown.
  std::vector<std::string> verbose = runArgs(summary.string());
  verbose.push_back("--verbose");
  // A second run over the same data, with --verbose, shows the phase headings and the raw log
  // lines, including empty hook lines.
  HostProcess second(verbose);
  ASSERT_EQ(second.wait(120s), 0) << second.output();
  const std::string& said = second.output();
  EXPECT_NE(said.find("\n== Contractors [503]\n"), std::string::npos) << said;
  EXPECT_NE(said.find("\n  Cały import zakończony pomyślnie!\n"), std::string::npos) << "log lines in UTF-8";
  EXPECT_NE(said.find("\n  After: 0 \n"), std::string::npos) << "and the hook lines that say nothing";
  const test::Json again = readJson(summary);
  std::size_t shown = 0;
  // Counts the plain REJECTED lines, which must match the number of distinct rejection texts in
  // the summary.
  for (std::size_t at = said.find("\n  REJECTED: "); at != std::string::npos; at = said.find("\n  REJECTED: ", at + 1))
    ++shown;
  EXPECT_EQ(shown, static_cast<std::size_t>(again["distinctRejections"].integer()))
      << "plain lines show every distinct rejection";
  for (const auto& p : again["phases"].items) {
    // Phases that report no "new" counter have nothing to compare.
    if (p["new"].isNull()) continue;
    EXPECT_EQ(p["new"].integer(), 0) << p["name"].text;
    EXPECT_EQ(p["updated"].integer(), 0) << p["name"].text;
  }
}

TEST_F(RunCommand, CtrlCStopsTheRunThroughTheProtocol) {
  std::vector<std::string> args = runArgs(dir.file("run.json"));
  args.push_back("--verbose");
  HostProcess host(args);
  // Waiting for the Warehouses row makes the interrupt land while phases are running, not before
  // the worker started.
  ASSERT_FALSE(host.waitForLine("Warehouses     ", 60s).empty()) << host.output();
  ::kill(host.pid(), SIGINT);
  // The first SIGINT asks the worker to stop through the protocol. The second, sent while
  // stopping, only produces "Already stopping".
  EXPECT_FALSE(host.waitForLine("Stopping: the worker was asked to stop", 60s).empty()) << host.output();
  ::kill(host.pid(), SIGINT);
  // Exit code 3 means the user stopped the run. The summary records "stopped", the configuration
  // is released and the session row is removed.
  EXPECT_EQ(host.wait(60s), 3) << host.output();
  EXPECT_NE(host.output().find("Already stopping"), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("IMPORT PRZERWANY!"), std::string::npos);
  EXPECT_EQ(readJson(dir.file("run.json"))["outcome"].text, "stopped");
  EXPECT_EQ(bookkeeping(), std::make_pair(true, 0)) << "a stopped run still releases its configuration";
  EXPECT_EQ(count("select count(*) from SESJE"), 0) << "and its session record goes";
}

TEST_F(RunCommand, AWorkerKilledInTheMiddleIsReported) {
  std::vector<std::string> args = runArgs(dir.file("run.json"));
  args.push_back("--verbose");
  HostProcess host(args);
  // The worker's pid is read from the host's "Started " line.
  pid_t worker = workerPid(host.waitForLine("Started ", 60s));
  ASSERT_GT(worker, 0) << host.output();
  ASSERT_FALSE(host.waitForLine("Warehouses     ", 60s).empty()) << host.output();
  ::kill(worker, SIGKILL);
  // Exit code 6 and the outcome "worker-died" are expected. The phase that was running is the last
  // in the summary and stays unfinished.
  EXPECT_EQ(host.wait(60s), 6) << host.output();
  EXPECT_NE(host.output().find("was killed by signal 9"), std::string::npos) << host.output();
  test::Json doc = readJson(dir.file("run.json"));
  EXPECT_EQ(doc["outcome"].text, "worker-died");
  EXPECT_FALSE(doc["phases"].items.back()["finished"].boolean) << "the phase it died in is marked unfinished";
}

// The worker is frozen with SIGSTOP rather than killed, so it never answers. The host must give up
// after the hang timeout.
TEST_F(RunCommand, AWorkerThatStopsAnsweringDoesNotHoldTheHost) {
  std::vector<std::string> args = runArgs(dir.file("run.json"));
  // Long enough for a worker's start on a busy machine: the answer to INI is waited for as long.
  args.insert(args.end(), {"--hang-timeout", "10", "--verbose"});
  HostProcess host(args);
  pid_t worker = workerPid(host.waitForLine("Started ", 60s));
  ASSERT_GT(worker, 0) << host.output();
  ASSERT_FALSE(host.waitForLine("Warehouses     ", 60s).empty()) << host.output();
  ::kill(worker, SIGSTOP);
  // Exit code 7 after the 10-second hang timeout, outcome "worker-hung".
  EXPECT_EQ(host.wait(60s), 7) << host.output();
  EXPECT_NE(host.output().find("error: the worker sent nothing for 10 s"), std::string::npos) << host.output();
  EXPECT_EQ(readJson(dir.file("run.json"))["outcome"].text, "worker-hung");
  // Signal 0 only tests whether the process still exists. It must not, so the host got rid of the
  // frozen worker.
  EXPECT_NE(::kill(worker, 0), 0) << "the frozen worker is gone";
}

TEST_F(RunCommand, AnotherImportHoldingTheConfigurationHasItsOwnExitCode) {
  {
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr, "insert into BLOKADY (TYPOBIEKTU, IDOBIEKTU, IDSESJI) values (100, :I, 999)");
    q.param("I").setInt(configId);
    q.execute();
    tr.commit();
  }
  std::ostringstream out, err;
  std::vector<std::string> args = runArgs(dir.file("run.json"));
  // `kRunCommand.run` takes the arguments after the subcommand, so "run" is dropped. The session
  // and worker program are then given explicitly.
  args.erase(args.begin());
  args.insert(args.end(), {"--session", "1", "--worker", kWorkerProgram});
  // Exit code 4 is the busy outcome. The error names the holding session and the unlock command,
  // and no worker is started.
  EXPECT_EQ(kRunCommand.run(args, out, err), 4) << out.str() << err.str();
  // Told before any worker starts: who holds the lock, and the way out.
  EXPECT_NE(err.str().find("kerv-import: error: another import of configuration " + std::to_string(configId) +
                           " is running: it is locked by session 999"),
            std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("'kerv-import unlock " + crm + " --config " + std::to_string(configId) + "'"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(out.str().find("Started "), std::string::npos) << out.str();
  EXPECT_EQ(readJson(dir.file("run.json"))["outcome"].text, "busy");
  // The run must not remove a lock it does not own.
  EXPECT_EQ(bookkeeping().second, 1) << "the other import's lock stays";
}

TEST_F(RunCommand, RunsThatCannotStartHaveTheirOwnExitCode) {
  struct Case {
    std::string crm, worker, config, says;
  };
  // Each case fails before the run begins: a missing worker program, a worker that exits at once,
  // a missing database, an unknown configuration, and a database that is not a CRM one.
  const Case cases[] = {
      {crm, "/nonexistent/kerv-import-worker", std::to_string(configId), "does not exist or cannot be run"},
      {crm, "/bin/false", std::to_string(configId), "exited with code 1 before its window appeared"},
      {dir.file("missing.fdb"), kWorkerProgram, std::to_string(configId), "the CRM database does not exist"},
      {crm, kWorkerProgram, "999", "there is no configuration 999 in " + crm},
      {shared_->file("source.fdb"), kWorkerProgram, std::to_string(configId), "is not a CRM database"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    // Every case ends with exit code 5. A summary is still written, with the outcome
    // "not-started".
    EXPECT_EQ(kRunCommand.run({c.crm, "--config", c.config, "--worker", c.worker, "--summary", dir.file("s.json")},
                              out, err),
              5)
        << c.says << "\n"
        << out.str() << err.str();
    EXPECT_NE(err.str().find("kerv-import: error: "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_EQ(readJson(dir.file("s.json"))["outcome"].text, "not-started") << c.says;
  }
  // None of the failed starts leaves a lock behind on the configuration.
  EXPECT_EQ(bookkeeping().second, 0) << "nothing was left locked";
}

}  // namespace
}  // namespace kerv::host
