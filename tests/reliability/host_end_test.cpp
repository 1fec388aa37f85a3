// A worker never outlives its host: however kerv-import ends in the middle of a
// whole import (a closed terminal, SIGKILL to it alone or to its process group),
// and whatever signal the worker itself gets, the worker stops the run at a
// record, releases the configuration and ends within seconds; the next run
// needs nobody to clear anything and ends in the state of a run never
// interrupted, and a further run changes nothing.
#include "reliability/rerun_fixture.h"

#include <cstdio>
#include <cstring>

namespace kerv::host {
namespace {

using namespace test_run;

struct EndCase {
  const char* what;
  const char* phase;  ///< the signal goes this long after this phase has begun
  std::chrono::milliseconds after;
  enum class To { Host, HostGroup, Worker } to;
  int signal;
  int hostExit;
};

class HostEnd : public RerunFixture {};

TEST_F(HostEnd, TheWorkerStopsReleasesAndEndsWhateverWayTheRunIsCut) {
  int configId = addConfiguration(dir.file("logs"));
  ASSERT_EQ(runToTheEnd(configId), 0);
  const CrmState reference = state();

  using To = EndCase::To;
  const EndCase cases[] = {
      {"SIGHUP to kerv-import (its terminal closed)", "Invoice items", 150ms, To::Host, SIGHUP, 3},
      {"SIGKILL to kerv-import alone", "Goods", 150ms, To::Host, SIGKILL, 128 + SIGKILL},
      {"SIGKILL to kerv-import's process group", "Contact persons", 100ms, To::HostGroup, SIGKILL, 128 + SIGKILL},
      {"SIGTERM to the worker", "Invoice headers", 100ms, To::Worker, SIGTERM, 3},
      {"SIGINT to the worker", "Warehouse document items", 50ms, To::Worker, SIGINT, 3},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    freshCrm();
    configId = addConfiguration(dir.file("logs"));
    HostProcess run({"run", crm, "--config", std::to_string(configId), "--plain", "--verbose"}, c.to == To::HostGroup);
    const pid_t worker = workerPid(run.waitForLine("Started ", 120s));
    ASSERT_GT(worker, 0) << run.output();
    ASSERT_FALSE(run.waitForLine("== " + std::string(c.phase), 600s).empty()) << run.output();
    std::this_thread::sleep_for(c.after);
    ASSERT_TRUE(platform::processStartTicks(worker)) << "the run ended before the signal";
    ::kill(c.to == To::Worker ? worker : c.to == To::Host ? run.pid() : -run.pid(), c.signal);

    const auto gone = waitGone(worker, 10s);
    ASSERT_TRUE(gone) << "the worker is still there 10 s later";
    std::printf("[ timing   ] %s: the worker ended %.2f s after the signal\n", c.what, static_cast<double>(gone->count()) / 1000.0);
    EXPECT_EQ(run.wait(60s), c.hostExit) << run.output();
    if (c.to == To::Worker) {
      EXPECT_NE(run.output().find("the worker got SIG" + std::string(::sigabbrev_np(c.signal)) +
                                  ": it stopped the run and released the configuration itself"),
                std::string::npos)
          << run.output();
    }
    EXPECT_EQ(bookkeeping(configId), std::make_pair(true, 0)) << "the worker released the configuration";

    ASSERT_EQ(runToTheEnd(configId), 0);
    expectSameState(state(), reference);
    EXPECT_EQ(count("select count(*) from SESJE"), 0) << "the session records of ended runs are gone";
    ASSERT_EQ(runToTheEnd(configId), 0);
    EXPECT_TRUE(state() == reference) << "a further run changes nothing";
  }
}

TEST_F(HostEnd, AWorkerStartedByHandEndsOnSignalsAndIgnoresABrokenLifeline) {
  struct Case {
    const char* what;
    const char* lifeline;  ///< the variable's value; nullptr: not set
    int signal;
  };
  const Case cases[] = {
      {"no host, SIGTERM", nullptr, SIGTERM},
      {"no host, SIGHUP", nullptr, SIGHUP},
      {"a lifeline that names no pipe, SIGINT", "0", SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "KERV_IMPORT_HOST_FD=", 20) != 0) env.emplace_back(*e);
    if (c.lifeline) env.push_back(std::string("KERV_IMPORT_HOST_FD=") + c.lifeline);
    std::vector<std::string> args{kWorkerProgram, "-torvin", "-DBFILE=" + crm, "-ID=hand"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, kWorkerProgram.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // Idle, it waits for a host's messages for good...
    std::this_thread::sleep_for(1500ms);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "a worker without a host ended by itself";
    // ...until a signal, which it handles itself rather than the database client's handlers.
    ::kill(pid, c.signal);
    ASSERT_TRUE(waitGone(pid, 10s));
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself, not cleanly";
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    char buf[1024] = {};
    const ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    const std::string said(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (c.lifeline) {
      EXPECT_NE(said.find("the host's end is not watched"), std::string::npos) << said;
    }
  }
}

}  // namespace
}  // namespace kerv::host
