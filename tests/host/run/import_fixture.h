#pragma once
// What the tests of runs with real worker processes share: kerv-import as a
// child process read line by line, a generated source and an empty CRM made once
// per suite (each test works on a copy of the CRM), configurations added to it,
// and the run bookkeeping read back.

#include "db/query.h"
#include "db/transaction.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "host/run/json_check.h"
#include "host/run/known_phases.h"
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
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kerv::host::test_run {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string kHostProgram = std::string(KERV_BINARY_DIR) + "/src/host/kerv-import";
inline const std::string kWorkerProgram = std::string(KERV_BINARY_DIR) + "/kerv-import-worker";

/// kerv-import as a child process whose output (stdout and stderr) is a pipe, read line by line.
/// With `ownGroup` it leads a process group of its own, as a shell's job does.
class HostProcess {
 public:
  explicit HostProcess(std::vector<std::string> args, bool ownGroup = false) {
    args.insert(args.begin(), kHostProgram);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attr, 0);
    }
    EXPECT_EQ(posix_spawn(&pid_, kHostProgram.c_str(), &fa, &attr, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~HostProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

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
inline pid_t workerPid(const std::string& startedLine) {
  auto at = startedLine.find("(pid ");
  return at == std::string::npos ? -1 : static_cast<pid_t>(std::stol(startedLine.substr(at + 5)));
}

inline test::Json readJson(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return test::parseJson(s.str());
}

/// A generated source (scale 1) and an empty CRM for the suite; a copy of the CRM per test.
class ImportFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { makeSuite(SourceSchema::Development); }
  /// The suite's databases, with a source of the schema of choice.
  static void makeSuite(SourceSchema schemaOfSource) {
    shared_ = new test::TempDir;
    createSourceDatabase(shared_->file("source.fdb"), {}, schemaOfSource);
    createConfigDatabase(shared_->file("config.fdb"), {}, schemaOfSource);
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
    fs::copy_file(shared_->file("crm.fdb"), crm);
  }

  /// Adds a configuration of every phase the worker carries, logging into `logDir`
  /// (made unless `makeLogDir` is false); `adjust` changes the row before it is added.
  int addConfiguration(const std::string& logDir, const std::function<void(KonfImportRow&)>& adjust = {},
                       bool makeLogDir = true) {
    KonfImportSettings k;
    k.sourceDatabase = shared_->file("source.fdb");
    k.configDatabase = shared_->file("config.fdb");
    k.logDir = logDir;
    KonfImportRow row = defaultRow(k);
    row.set("OPCJEIMPORTU", std::to_string(availableImportOptions(kDefaultImportOptions)));
    if (adjust) adjust(row);
    auto att = openDatabase(crm, 1, {});
    int id = insertKonfImport(*att, row);
    if (makeLogDir) fs::create_directories(logDir);
    return id;
  }

  /// Runs a statement on the CRM and commits.
  void execute(const std::string& sql) {
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr, sql);
    q.execute();
    tr.commit();
  }

  /// The integer in the first column of the first row of a CRM query.
  int count(const std::string& sql) {
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr, sql);
    q.open();
    return q.fieldAt(0).asInt();
  }

  /// (JESTURUCHOMIONY is null, number of lock rows of the configuration)
  std::pair<bool, int> bookkeeping(int configId) {
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr,
                "select k.JESTURUCHOMIONY, (select count(*) from BLOKADY b where b.TYPOBIEKTU = 100 and "
                "b.IDOBIEKTU = k.IDKONFIMPORT) as N from KONFIMPORT k where IDKONFIMPORT = " +
                    std::to_string(configId));
    q.open();
    return {q.field("JESTURUCHOMIONY").isNull(), q.field("N").asInt()};
  }

  inline static test::TempDir* shared_ = nullptr;
  test::TempDir dir;
  std::string crm = dir.file("crm.fdb");
};

}  // namespace kerv::host::test_run
