// The worker as a process: started with its switches, found by its caption,
// driven by messages.
#include "platform/atoms.h"
#include "platform/window.h"
#include "shell/worker.h"
#include "support/test_host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kerv::shell {
namespace {

namespace fs = std::filesystem;

struct Process {
  pid_t pid = -1;
  explicit Process(std::vector<std::string> args, const std::string& cwd) {
    std::string exe = std::string(KERV_BINARY_DIR) + "/kerv-import-worker";
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  /// Exit code, or -1 when it did not end in time (it is then killed).
  int wait(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  ~Process() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

platform::Handle waitForWindow(const std::string& caption) {
  for (int i = 0; i < 500; ++i) {
    if (platform::Handle h = platform::findWindow(caption)) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

class WorkerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KERV_WINDOWS_DIR", (dir.path() / "windows").c_str(), 1);
    test::createCrm(dir.file("crm.fdb"))->disconnect();
  }
  std::string caption(const std::string& id) const { return std::string(KERV_BINARY_DIR) + "/kerv-import-worker#" + id; }
  test::TempDir dir;
};

TEST_F(WorkerProcess, WithoutTheLaunchSwitchOrWithOneArgumentItEndsAtOnce) {
  EXPECT_EQ(Process({"-torvin"}, dir.path().string()).wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(Process({"-ID=1", "-DBFILE=x"}, dir.path().string()).wait(std::chrono::seconds(20)), 0);
}

TEST_F(WorkerProcess, AnswersRequestsAndClosesOnClose) {
  Process p({"-torvin", "-DBPATH=" + dir.path().string() + "/", "-DBFILE=crm.fdb", "-ID=Ab17"}, dir.path().string());
  platform::Handle w = waitForWindow(caption("Ab17"));
  ASSERT_NE(w, 0) << "the worker's window did not appear";
  platform::Atom a = platform::globalAddAtom("plik.ini");
  EXPECT_EQ(platform::sendMessage(w, WM_INIPLIK, 0, a), 6666);
  EXPECT_FALSE(platform::globalGetAtomName(a)) << "the worker deletes the atom";
  EXPECT_EQ(platform::sendMessage(w, WM_LPODDZIALU, 1, 0), 6666);
  EXPECT_EQ(platform::sendMessage(w, WM_INI, 5, 999), 0) << "a missing configuration row changes nothing";
  EXPECT_EQ(platform::sendMessage(w, WM_TERMINATE, 0, 0), 0) << "TERMINATE without START does nothing";
  EXPECT_EQ(platform::sendMessage(w, WM_CLOSE_WORKER, 0, 0), 0);
  EXPECT_EQ(p.wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(platform::findWindow(caption("Ab17")), 0);
}

TEST_F(WorkerProcess, StartWithoutIniReportsTheErrorAndAnswersMinusOne) {
  constexpr platform::MessageId KOMUNIKAT_BLAD = platform::kWmUser + 106;
  test::TestHost host({KOMUNIKAT_BLAD});
  Process p({"-torvin", "-DBPATH=" + dir.path().string() + "/", "-DBFILE=crm.fdb", "-ID=s1"}, dir.path().string());
  platform::Handle w = waitForWindow(caption("s1"));
  ASSERT_NE(w, 0);
  EXPECT_EQ(platform::sendMessage(w, WM_START, 0, host.handle()), -1);
  auto got = host.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, KOMUNIKAT_BLAD);
  EXPECT_FALSE(got[0].text.empty());
  EXPECT_LE(got[0].text.size(), 250u);
  EXPECT_EQ(got[0].text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(got[0].lparam, static_cast<platform::LParam>(got[0].text.size()));
  platform::sendMessage(w, WM_TERMINATED, 0, 0);
  platform::sendMessage(w, WM_CLOSE_WORKER, 0, 0);
  EXPECT_EQ(p.wait(std::chrono::seconds(20)), 0);
}

}  // namespace
}  // namespace kerv::shell
