// kerv-import run against generated databases, with real worker processes: a
// whole run and a repeated one, Ctrl-C, a worker killed or frozen in the middle,
// a configuration locked by another import, and the ways a run cannot start.
#include "host/run_import.h"

#include "db/query.h"
#include "db/transaction.h"
#include "host/commands.h"
#include "host/create_db.h"
#include "host/generator.h"
#include "host/json_check.h"
#include "host/known_phases.h"
#include "host/konfimport.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawn so the child inherits this process's environment, including the
// KERV_WINDOWS_DIR that each test's SetUp sets.
extern char** environ;

namespace kerv::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHostProgram = std::string(KERV_BINARY_DIR) + "/src/host/kerv-import";
const std::string kWorkerProgram = std::string(KERV_BINARY_DIR) + "/kerv-import-worker";

/// kerv-import as a child process whose output (stdout and stderr) is a pipe, read line by line.
class HostProcess {
 public:
  // argv holds pointers into args, which stays alive until posix_spawn returns; the program path
  // is prepended as argv[0].
  explicit HostProcess(std::vector<std::string> args) {
    args.insert(args.begin(), kHostProgram);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 actions, which give
    // it the write end as stdout and stderr.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
    EXPECT_EQ(posix_spawn(&pid_, kHostProgram.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    fd_ = fds[0];
  }
  // A process not yet reaped by wait is killed and reaped, so a failed test leaves no running
  // import behind.
  ~HostProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  pid_t pid() const { return pid_; }
  const std::string& output() const { return all_; }

  /// The first line (from here on) that contains `text`; empty at the end of the output or after `limit`.
  std::string waitForLine(std::string_view text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (std::size_t eol; (eol = pending_.find('\n')) != std::string::npos;) {
        std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 1);
        if (line.find(text) != std::string::npos) return line;
      }
      if (!read(deadline)) return {};
    }
  }

  /// Exit code once the process has ended (reading the rest of its output); -1 when it did not end in time.
  int wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (read(deadline)) {
    }
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  // Waits for data at most until the deadline; a timeout, a poll error, end of file or a read
  // error all return false, which ends the loops in waitForLine and wait. Each chunk goes to
  // pending_ for line matching and to all_ for output().
  bool read(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    all_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_, all_;
};

/// The worker's pid from the host's "Started ... (pid N, ...)" line.
pid_t workerPid(const std::string& startedLine) {
  auto at = startedLine.find("(pid ");
  // std::stol reads the digits after "(pid " and stops at the first non-digit, so "(pid 4242,
  // ...)" gives 4242; an empty line from a timed-out wait gives -1.
  return at == std::string::npos ? -1 : static_cast<pid_t>(std::stol(startedLine.substr(at + 5)));
}

test::Json readJson(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return test::parseJson(s.str());
}

class RunCommand : public ::testing::Test {
 protected:
  // One generated source and one empty CRM for the whole suite; every test runs on a copy of the CRM.
  static void SetUpTestSuite() {
    shared_ = new test::TempDir;
    createSourceDatabase(shared_->file("source.fdb"));
    createConfigDatabase(shared_->file("config.fdb"));
    {
      auto source = openDatabase(shared_->file("source.fdb"), 3, {});
      auto config = openDatabase(shared_->file("config.fdb"), 3, {});
      GeneratorOptions g;
      g.scale = 1;
      generateSampleData(*source, config.get(), g);
    }
    createCrmDatabase(shared_->file("crm.fdb"));
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  void SetUp() override {
    ::setenv("KERV_WINDOWS_DIR", (dir.path() / "windows").c_str(), 1);
    // Each test gets its own CRM copy, so configuration rows and locks left by one test never
    // reach another.
    fs::copy_file(shared_->file("crm.fdb"), crm);
    KonfImportSettings k;
    k.sourceDatabase = shared_->file("source.fdb");
    k.configDatabase = shared_->file("config.fdb");
    k.logDir = dir.file("logs");
    KonfImportRow row = defaultRow(k);
    // The configuration carries only those default options that availableImportOptions leaves on,
    // the same value the first test recomputes to know which phases to expect.
    row.set("OPCJEIMPORTU", std::to_string(availableImportOptions(kDefaultImportOptions)));
    auto att = openDatabase(crm, 1, {});
    configId = insertKonfImport(*att, row);
    fs::create_directories(dir.path() / "logs");
  }

  /// (JESTURUCHOMIONY is null, number of lock rows)
  std::pair<bool, int> bookkeeping() {
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr,
                "select k.JESTURUCHOMIONY, (select count(*) from BLOKADY) as N from KONFIMPORT k where "
                "IDKONFIMPORT = " +
                    std::to_string(configId));
    q.open();
    return {q.field("JESTURUCHOMIONY").isNull(), q.field("N").asInt()};
  }

  std::vector<std::string> runArgs(const std::string& summary) const {
    // "run" is the subcommand for the spawned program; in-process calls through kRunCommand drop
    // it first.
    return {"run", crm, "--config", std::to_string(configId), "--summary", summary};
  }

  static test::TempDir* shared_;
  test::TempDir dir;
  // Initialised from dir, which is declared just before it and so is constructed first.
  std::string crm = dir.file("crm.fdb");
  int configId = 0;
};

test::TempDir* RunCommand::shared_ = nullptr;

TEST_F(RunCommand, WholeRunInPlainLinesAndARepeatedRunChangesNothing) {
  const fs::path summary = dir.path() / "run.json", rejections = dir.path() / "rejected.csv";
  std::vector<std::string> args = runArgs(summary.string());
  // Rejected rows go to this CSV, checked below against the summary's distinctRejections.
  args.insert(args.end(), {"--rejections", rejections.string()});

  HostProcess first(args);
  ASSERT_EQ(first.wait(120s), 0) << first.output();
  const std::string& out = first.output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no terminal codes when the output is a pipe";
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_NE(out.find("\n== Contractors [503]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  Cały import zakończony pomyślnie!\n"), std::string::npos) << "log lines in UTF-8";
  EXPECT_NE(out.find("\nRun completed ("), std::string::npos);
  EXPECT_EQ(out.find("Brak etapu importu"), std::string::npos) << "the demo's phase list names a phase the worker lacks";

  test::Json doc = readJson(summary);
  EXPECT_EQ(doc["outcome"].text, "completed");
  EXPECT_EQ(doc["exitCode"].integer(), 0);
  EXPECT_EQ(doc["configId"].integer(), configId);
  EXPECT_GT(doc["lockId"].integer(), 0);
  EXPECT_EQ(doc["logDir"].text, dir.file("logs"));
  const auto& phases = doc["phases"].items;
  // The phases the demo's options bring in: an option whose phases the worker lacks in part stays off.
  const std::int32_t demo = availableImportOptions(kDefaultImportOptions);
  // A phase counts as brought in when any option whose bit is set in demo lists it; shifting demo
  // right by the option's bit and masking with 1 tests that bit.
  auto wDemo = [demo](Phase faza) {
    for (const ImportOption& o : importOptions())
      if ((demo >> o.bit) & 1)
        for (Phase x : o.phases)
          if (x == faza) return true;
    return false;
  };
  // Every worker phase the demo brings in must appear in the summary under its display name.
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
      // For the Contractors phase the four outcome counts must add up to the rows read.
      EXPECT_EQ(p["new"].integer() + p["unchanged"].integer() + p["updated"].integer() + p["rejected"].integer(),
                p["rows"].integer());
    }
  }
  std::ifstream csv(rejections);
  std::size_t lines = 0;
  for (std::string l; std::getline(csv, l);) ++lines;
  EXPECT_EQ(lines, static_cast<std::size_t>(doc["distinctRejections"].integer()) + 1) << "a header and one line each";
  EXPECT_EQ(bookkeeping(), std::make_pair(true, 0)) << "the protocol ran to CLOSE";

  // The second run, over the same source and CRM, must find everything already imported.
  HostProcess second(runArgs(summary.string()));
  ASSERT_EQ(second.wait(120s), 0) << second.output();
  const test::Json again = readJson(summary);
  for (const auto& p : again["phases"].items) {
    // Phases whose summary has no "new" count are skipped.
    if (p["new"].isNull()) continue;
    EXPECT_EQ(p["new"].integer(), 0) << p["name"].text;
    EXPECT_EQ(p["updated"].integer(), 0) << p["name"].text;
  }
}

TEST_F(RunCommand, CtrlCStopsTheRunThroughTheProtocol) {
  HostProcess host(runArgs(dir.file("run.json")));
  // Waiting for the first progress line makes sure the worker is inside a phase when the signal
  // lands.
  ASSERT_FALSE(host.waitForLine("   done: ", 60s).empty()) << host.output();
  ::kill(host.pid(), SIGINT);
  EXPECT_FALSE(host.waitForLine("Stopping: the worker was asked to stop", 60s).empty()) << host.output();
  ::kill(host.pid(), SIGINT);
  EXPECT_EQ(host.wait(60s), 3) << host.output();
  EXPECT_NE(host.output().find("Already stopping"), std::string::npos) << host.output();
  EXPECT_NE(host.output().find("IMPORT PRZERWANY!"), std::string::npos);
  EXPECT_EQ(readJson(dir.file("run.json"))["outcome"].text, "stopped");
  EXPECT_EQ(bookkeeping(), std::make_pair(true, 0)) << "a stopped run still releases its configuration";
}

TEST_F(RunCommand, AWorkerKilledInTheMiddleIsReported) {
  HostProcess host(runArgs(dir.file("run.json")));
  // The worker pid comes from the host's start line; -1 means that line never came.
  pid_t worker = workerPid(host.waitForLine("Started ", 60s));
  ASSERT_GT(worker, 0) << host.output();
  ASSERT_FALSE(host.waitForLine("   done: ", 60s).empty()) << host.output();
  ::kill(worker, SIGKILL);
  // Exit code 6 and outcome worker-died mark a worker that died during the run.
  EXPECT_EQ(host.wait(60s), 6) << host.output();
  EXPECT_NE(host.output().find("was killed by signal 9"), std::string::npos) << host.output();
  test::Json doc = readJson(dir.file("run.json"));
  EXPECT_EQ(doc["outcome"].text, "worker-died");
  EXPECT_FALSE(doc["phases"].items.back()["finished"].boolean) << "the phase it died in is marked unfinished";
}

TEST_F(RunCommand, AWorkerThatStopsAnsweringDoesNotHoldTheHost) {
  std::vector<std::string> args = runArgs(dir.file("run.json"));
  // With a hang timeout of 2 seconds the frozen worker is detected quickly.
  args.insert(args.end(), {"--hang-timeout", "2"});
  HostProcess host(args);
  pid_t worker = workerPid(host.waitForLine("Started ", 60s));
  ASSERT_GT(worker, 0) << host.output();
  ASSERT_FALSE(host.waitForLine("   done: ", 60s).empty()) << host.output();
  ::kill(worker, SIGSTOP);
  EXPECT_EQ(host.wait(60s), 7) << host.output();
  EXPECT_NE(host.output().find("The worker sent nothing for 2 s"), std::string::npos) << host.output();
  EXPECT_EQ(readJson(dir.file("run.json"))["outcome"].text, "worker-hung");
  // kill with signal 0 only probes the pid; a failure means the worker process no longer exists,
  // so the host ended it.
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
  // kRunCommand.run is called in process and takes the arguments after the subcommand, so "run" is
  // dropped.
  args.erase(args.begin());
  // Session 1 differs from the lock's session 999, and the worker program is named explicitly.
  args.insert(args.end(), {"--session", "1", "--worker", kWorkerProgram});
  // Exit code 4 and outcome busy mean the configuration is held by another import.
  EXPECT_EQ(kRunCommand.run(args, out, err), 4) << out.str() << err.str();
  EXPECT_NE(out.str().find("Jest uruchomiony inny import. Proszę spróbować za chwilę."), std::string::npos);
  EXPECT_EQ(readJson(dir.file("run.json"))["outcome"].text, "busy");
  EXPECT_EQ(bookkeeping().second, 1) << "the other import's lock stays";
}

TEST_F(RunCommand, RunsThatCannotStartHaveTheirOwnExitCode) {
  struct Case {
    std::string crm, worker, config, says;
  };
  // The four ways a run cannot start: no worker program, a worker that exits before its window
  // appears, no CRM database, and a configuration id that START answers with -1.
  const Case cases[] = {
      {crm, "/nonexistent/kerv-import-worker", std::to_string(configId), "does not exist or cannot be run"},
      {crm, "/bin/false", std::to_string(configId), "exited with code 1 before its window appeared"},
      {dir.file("missing.fdb"), kWorkerProgram, std::to_string(configId), "The CRM database does not exist"},
      {crm, kWorkerProgram, "999", "START answered -1"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    // Each case must exit with 5 and record not-started; all cases reuse s.json and read it right
    // after their own run.
    EXPECT_EQ(kRunCommand.run({c.crm, "--config", c.config, "--worker", c.worker, "--summary", dir.file("s.json")},
                              out, err),
              5)
        << c.says << "\n"
        << out.str() << err.str();
    EXPECT_NE(out.str().find(c.says), std::string::npos) << out.str();
    EXPECT_EQ(readJson(dir.file("s.json"))["outcome"].text, "not-started") << c.says;
  }
  // None of the failed starts may leave a lock row.
  EXPECT_EQ(bookkeeping().second, 0) << "nothing was left locked";
}

}  // namespace
}  // namespace kerv::host
