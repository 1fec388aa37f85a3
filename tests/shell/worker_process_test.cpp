// The worker as a process: started with its switches, found by its caption,
// driven by messages.
#include "db/query.h"
#include "db/transaction.h"
#include "engine/host_messages.h"
#include "platform/atoms.h"
#include "platform/cp1250.h"
#include "platform/window.h"
#include "shell/worker.h"
#include "support/test_host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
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
  EXPECT_EQ(platform::sendMessage(w, platform::kWmUser + 77, 1, 2), 0) << "an unknown request is answered 0";
  EXPECT_EQ(platform::sendMessage(w, WM_INIPLIK, 1, 0xFFFE), 6666) << "an atom that does not exist";
  EXPECT_EQ(platform::sendMessage(w, WM_CLOSE_WORKER, 0, 0), 0);
  EXPECT_EQ(p.wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(platform::findWindow(caption("Ab17")), 0);
  EXPECT_EQ(platform::sendMessage(w, WM_INI, 5, 3), 0) << "a window that has gone answers 0 and does not hang";
}

TEST_F(WorkerProcess, StartWithoutIniReportsTheErrorAndAnswersMinusOne) {
  test::TestHost host({engine::KOMUNIKAT_BLAD});
  Process p({"-torvin", "-DBPATH=" + dir.path().string() + "/", "-DBFILE=crm.fdb", "-ID=s1"}, dir.path().string());
  platform::Handle w = waitForWindow(caption("s1"));
  ASSERT_NE(w, 0);
  EXPECT_EQ(platform::sendMessage(w, WM_START, 0, host.handle()), -1);
  auto got = host.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, engine::KOMUNIKAT_BLAD);
  EXPECT_FALSE(got[0].text.empty());
  EXPECT_LE(got[0].text.size(), 250u);
  EXPECT_EQ(got[0].text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(got[0].lparam, static_cast<platform::LParam>(got[0].text.size()));
  platform::sendMessage(w, WM_TERMINATED, 0, 0);
  platform::sendMessage(w, WM_CLOSE_WORKER, 0, 0);
  EXPECT_EQ(p.wait(std::chrono::seconds(20)), 0);
}

class WorkerRun : public WorkerProcess {
 protected:
  void SetUp() override {
    WorkerProcess::SetUp();
    test::createSource(dir.file("erp.fdb"))->disconnect();
    db::ConnectParams p{dir.file("crm.fdb"), 1, "SYSDBA", "", "WIN1250"};
    db::Attachment a(p);
    a.connect();
    db::Transaction tr(a);
    db::Query ins(a, tr,
                  "insert into KONFIMPORT (IDKONFIMPORT, OPCJE, OPCJEIMPORTU, KATALOG1, SERWER, JESTURUCHOMIONY) "
                  "values (3, 0, 0, :K, :S, 1)");
    ins.param("K").setText(dir.path().string());
    ins.param("S").setText(dir.file("erp.fdb"));
    ins.execute();
    tr.commit();
  }
  std::vector<std::string> args(const std::string& id) const {
    return {"-torvin", "-DBPATH=" + dir.path().string() + "/", "-DBFILE=crm.fdb", "-ID=" + id};
  }
  /// (JESTURUCHOMIONY is null, number of lock rows)
  std::pair<bool, int> bookkeeping() {
    db::ConnectParams p{dir.file("crm.fdb"), 1, "SYSDBA", "", "WIN1250"};
    db::Attachment a(p);
    a.connect();
    db::Transaction tr(a);
    db::Query q(a, tr,
                "select k.JESTURUCHOMIONY, (select count(*) from BLOKADY) as N from KONFIMPORT k where IDKONFIMPORT = 3");
    q.open();
    return {q.field("JESTURUCHOMIONY").isNull(), q.field("N").asInt()};
  }
  static std::vector<platform::MessageId> texts() {
    return {engine::KOMUNIKAT_LOG, engine::KOMUNIKAT_ODRZUT, engine::KOMUNIKAT_BLAD};
  }
};

TEST_F(WorkerRun, WholeRunWithTheProtocolInOrder) {
  test::TestHost host(texts());
  Process p(args("r1"), dir.path().string());
  platform::Handle w = waitForWindow(caption("r1"));
  ASSERT_NE(w, 0);
  EXPECT_EQ(platform::sendMessage(w, WM_INI, 11, 3), 0);
  platform::LResult lock = platform::sendMessage(w, WM_START, 0, host.handle());
  EXPECT_GT(lock, 0);
  ASSERT_TRUE(host.waitFor(engine::KOMUNIKAT_KONIEC, 60000));
  bool success = false;
  for (const auto& m : host.messages()) {
    if (m.msg == engine::KOMUNIKAT_KONIEC) {
      EXPECT_EQ(m.wparam, 0);
    }
    if (m.msg == engine::KOMUNIKAT_LOG && m.text == utf8ToCp1250("Cały import zakończony pomyślnie!")) success = true;
    EXPECT_NE(m.msg, engine::KOMUNIKAT_BLAD) << m.text;
  }
  EXPECT_TRUE(success);
  EXPECT_EQ(bookkeeping(), std::make_pair(false, 1)) << "running mark and lock held until CLOSE";
  EXPECT_EQ(platform::sendMessage(w, WM_CLOSE_WORKER, 0, 0), 0);
  EXPECT_NE(platform::findWindow(caption("r1")), 0) << "CLOSE before TERMINATED releases but keeps the window";
  EXPECT_EQ(bookkeeping(), std::make_pair(true, 0));
  EXPECT_EQ(platform::sendMessage(w, WM_TERMINATE, 0, 0), 0) << "a late TERMINATE acts on nothing";
  EXPECT_EQ(platform::sendMessage(w, WM_TERMINATED, 0, 0), 0);
  EXPECT_EQ(platform::sendMessage(w, WM_CLOSE_WORKER, 0, 0), 0);
  EXPECT_EQ(p.wait(std::chrono::seconds(20)), 0);
}

TEST_F(WorkerRun, AnErrorLongerThan250CharactersIsCutWithLineBreaksAsSpaces) {
  {
    db::ConnectParams cp{dir.file("crm.fdb"), 1, "SYSDBA", "", "WIN1250"};
    db::Attachment a(cp);
    a.connect();
    db::Transaction tr(a);
    db::Query u(a, tr, "update KONFIMPORT set SERWER = :S where IDKONFIMPORT = 3");
    u.param("S").setText(dir.path().string() + "/" + std::string(200, 'x') + "/missing.fdb");
    u.execute();
    tr.commit();
  }
  test::TestHost host(texts());
  Process p(args("e1"), dir.path().string());
  platform::Handle w = waitForWindow(caption("e1"));
  ASSERT_NE(w, 0);
  platform::sendMessage(w, WM_INI, 11, 3);
  EXPECT_EQ(platform::sendMessage(w, WM_START, 0, host.handle()), -1);
  auto got = host.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, engine::KOMUNIKAT_BLAD);
  EXPECT_EQ(got[0].text.size(), 250u);
  EXPECT_EQ(got[0].text.find_first_of("\r\n"), std::string::npos);
  EXPECT_NE(got[0].text.find("xxxxxxxxxx"), std::string::npos);
  platform::sendMessage(w, WM_TERMINATED, 0, 0);
  platform::sendMessage(w, WM_CLOSE_WORKER, 0, 0);
  EXPECT_EQ(p.wait(std::chrono::seconds(20)), 0);
}

TEST_F(WorkerRun, TerminatedSentWhileTheWorkerWaitsOnTheEndOfRunMessage) {
  // A host that answers KOMUNIKAT_KONIEC with TERMINATED from inside its handler,
  // while the worker's end handler is still waiting for that message to be handled.
  std::atomic<platform::Handle> worker{0};
  test::TestHost host(texts(), [&worker](const test::HostMessage& m) {
    if (m.msg == engine::KOMUNIKAT_KONIEC) platform::sendMessage(worker.load(), WM_TERMINATED, 0, 0);
  });
  Process p(args("t1"), dir.path().string());
  worker = waitForWindow(caption("t1"));
  ASSERT_NE(worker.load(), 0);
  platform::sendMessage(worker, WM_INI, 11, 3);
  EXPECT_GT(platform::sendMessage(worker, WM_START, 0, host.handle()), 0);
  ASSERT_TRUE(host.waitFor(engine::KOMUNIKAT_KONIEC, 60000));
  EXPECT_EQ(platform::sendMessage(worker, WM_CLOSE_WORKER, 0, 0), 0);
  EXPECT_EQ(p.wait(std::chrono::seconds(20)), 0) << "the worker ends cleanly";
  EXPECT_EQ(bookkeeping(), std::make_pair(true, 0));
}

TEST_F(WorkerRun, SecondWorkerOnALockedConfigurationSaysAnotherImportRuns) {
  test::TestHost host1(texts()), host2(texts());
  Process p1(args("a"), dir.path().string());
  Process p2(args("b"), dir.path().string());
  platform::Handle w1 = waitForWindow(caption("a")), w2 = waitForWindow(caption("b"));
  ASSERT_NE(w1, 0);
  ASSERT_NE(w2, 0);
  platform::sendMessage(w1, WM_INI, 11, 3);
  platform::sendMessage(w2, WM_INI, 22, 3);
  EXPECT_GT(platform::sendMessage(w1, WM_START, 0, host1.handle()), 0);
  ASSERT_TRUE(host1.waitFor(engine::KOMUNIKAT_KONIEC, 60000));
  EXPECT_LE(platform::sendMessage(w2, WM_START, 0, host2.handle()), 0);
  ASSERT_TRUE(host2.waitFor(engine::KOMUNIKAT_KONIEC, 60000));
  bool line = false, other = false;
  for (const auto& m : host2.messages()) {
    if (m.msg == engine::KOMUNIKAT_KONIEC) {
      EXPECT_EQ(m.wparam, 1);
    }
    if (m.msg == engine::KOMUNIKAT_INNY_IMPORT) other = true;
    if (m.msg == engine::KOMUNIKAT_LOG &&
        m.text == utf8ToCp1250("Jest uruchomiony inny import. Proszę spróbować za chwilę."))
      line = true;
  }
  EXPECT_TRUE(line);
  EXPECT_TRUE(other);
  platform::sendMessage(w2, WM_TERMINATED, 0, 0);
  platform::sendMessage(w2, WM_CLOSE_WORKER, 0, 0);
  EXPECT_EQ(p2.wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(bookkeeping(), std::make_pair(false, 1)) << "the second worker leaves the mark and the lock alone";
  platform::sendMessage(w1, WM_TERMINATED, 0, 0);
  platform::sendMessage(w1, WM_CLOSE_WORKER, 0, 0);
  EXPECT_EQ(p1.wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(bookkeeping(), std::make_pair(true, 0));
}

}  // namespace
}  // namespace kerv::shell
