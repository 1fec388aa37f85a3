/*
 * Tests window messaging between threads and processes: sending and posting, the order messages
 * arrive in, answers for closed or vanished windows, finding windows by caption, the private
 * runtime folder, and the text the message box writes. A test window is either a LoopThread, which
 * runs a Window with peer::Behaviour on its own thread of this process, or a PeerProcess, which
 * starts a separate program that prints its handle as its first line. Each test points
 * KERV_WINDOWS_DIR at a fresh temporary folder, so no test finds another test's windows.
 */
#include "platform/window.h"

#include "peer_process.h"
#include "platform/cp1250.h"
#include "platform/message_box.h"
#include "platform/message_loop.h"
#include "support/test_support.h"
#include "window_peer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace kerv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::PeerProcess;

// Every test has a runtime folder of its own.
class Windows : public ::testing::Test {
 protected:
  // Overwrites any value already set, so every Window made in the test registers under this test's
  // folder; TearDown removes the setting again.
  void SetUp() override { ::setenv("KERV_WINDOWS_DIR", dir_.c_str(), 1); }
  void TearDown() override { ::unsetenv("KERV_WINDOWS_DIR"); }

  kerv::test::TempDir tmp_;
  // Initialised from tmp_, which works only because tmp_ is declared first and members are built
  // in declaration order.
  std::string dir_ = tmp_.file("windows");
};

// A window with the peer behaviour on a thread of this process; its loop ends
// when the window closes.
class LoopThread {
 public:
  // Blocks until the thread has made its window and published the handle, or has failed; a failure
  // is rethrown here.
  explicit LoopThread(std::string caption = "peer") {
    // The thread refers to this local promise, which lives long enough because the constructor
    // waits on its future and the thread does not touch it after set_value or set_exception.
    std::promise<Handle> ready;
    thread_ = std::thread([this, &ready, caption = std::move(caption)] {
      MessageLoop loop;
      std::unique_ptr<Window> window;
      try {
        window = std::make_unique<Window>(
            loop, caption, [this](MessageId m, WParam w, LParam l) { return behaviour(m, w, l); });
      } catch (...) {
        ready.set_exception(std::current_exception());
        return;
      }
      // Attached before the handle is published, so no message can reach a behaviour that is not
      // yet attached.
      behaviour.attach(*window);
      // Written before set_value; get() on the future orders this write before any later call to
      // id().
      id_ = std::this_thread::get_id();
      ready.set_value(window->handle());
      // Returns once the window closes, which the destructor causes with kClose.
      loop.run(*window);
    });
    try {
      handle_ = ready.get_future().get();
    } catch (...) {
      // The thread must be joined before rethrowing; destroying a joinable std::thread calls
      // std::terminate.
      thread_.join();
      throw;
    }
  }
  ~LoopThread() {
    // sendMessage waits until kClose is handled, so the loop is ending by the time join runs.
    sendMessage(handle_, peer::kClose, 0, 0);
    thread_.join();
  }
  Handle handle() const { return handle_; }
  std::thread::id id() const { return id_; }

  peer::Behaviour behaviour;

 private:
  std::thread thread_;
  std::thread::id id_;
  Handle handle_ = 0;
};

// Throws from std::stoll if the peer's first line is not a number.
Handle startPeer(PeerProcess& process) { return std::stoll(process.readLine()); }

// Three threads post (queued, or waiting for the peer to take it) and send
// numbered messages; each thread's numbers must arrive in order, and every
// post and send must be taken.
void expectArrivalOrder(Handle window) {
  // With i % 4: 1 takes postMessageQueued, 3 takes sendMessage and 0 or 2 take postMessage. For
  // 150 messages that is 38 queued posts, 37 sends and 75 posts per thread.
  constexpr int kThreads = 3;
  constexpr int kEach = 150;
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (i % 4 == 1) {
          // A queued post reports nothing, so it cannot count as refused; its arrival is checked
          // only through kCheck.
          postMessageQueued(window, peer::kSequence, i, t);
          continue;
        }
        const bool ok = i % 4 == 3 ? sendMessage(window, peer::kSequence, i, t) == 1
                                   : postMessage(window, peer::kSequence, i, t);
        if (!ok) ++refused;
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(refused, 0);
  // Runs after every sender has joined. lParam picks the sender thread, and the peer must report
  // all 150 of that thread's numbers.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(sendMessage(window, peer::kCheck, 0, t), kEach) << "thread " << t;
}

TEST_F(Windows, SendReturnsTheResultOfTheHandlerOnTheLoopThread) {
  LoopThread peerLoop;
  const Handle h = peerLoop.handle();
  EXPECT_GT(h, 0);
  // For these cases Echo answers w * 1000 + l: (3, 4) gives 3004, (-7, 0) gives -7000, and (0,
  // min) gives min.
  EXPECT_EQ(sendMessage(h, peer::kEcho, 3, 4), 3004);
  // Shows that the handler ran on the loop thread and not on the sending thread.
  EXPECT_EQ(peerLoop.behaviour.lastThread(), peerLoop.id());
  // WParam and LParam travel as full 64-bit values.
  EXPECT_EQ(sendMessage(h, peer::kEcho, 0, std::numeric_limits<LParam>::min()), std::numeric_limits<LParam>::min());
  EXPECT_EQ(sendMessage(h, peer::kEcho, -7, 0), -7000);
  // A message with no case in the handler is answered with 0.
  EXPECT_EQ(sendMessage(h, kWmUser + 999, 1, 2), 0);  // a message nobody handles
}

TEST_F(Windows, MessagesAreHandledInArrivalOrderInThisProcess) {
  LoopThread peerLoop;
  expectArrivalOrder(peerLoop.handle());
}

TEST_F(Windows, MessagesAreHandledInArrivalOrderInAnotherProcess) {
  PeerProcess process({"window", "peer-order"});
  const Handle h = startPeer(process);
  EXPECT_EQ(findWindow("peer-order"), h);
  expectArrivalOrder(h);
  EXPECT_EQ(sendMessage(h, peer::kEcho, 5, 6), 5006);

  // The peer answers kClose with 77. After it exits with 0, its handle is dead to send, post,
  // isWindow and findWindow alike.
  EXPECT_EQ(sendMessage(h, peer::kClose, 0, 0), 77);
  EXPECT_EQ(process.wait(), 0);
  EXPECT_EQ(sendMessage(h, peer::kEcho, 5, 6), 0);
  EXPECT_FALSE(postMessage(h, peer::kEcho, 5, 6));
  EXPECT_FALSE(isWindow(h));
  EXPECT_EQ(findWindow("peer-order"), 0);
}

TEST_F(Windows, PostsQueuedByAProcessThatEndsReachThePeerInOrder) {
  LoopThread peerLoop;
  // The poster queues 300 posts to our window and then exits. The check for sender id 9 needs all
  // 300 to arrive even though the poster has ended.
  PeerProcess poster({"queue", std::to_string(peerLoop.handle()), "300"});
  EXPECT_EQ(poster.wait(), 0);
  EXPECT_EQ(sendMessage(peerLoop.handle(), peer::kCheck, 0, 9), 300);
}

TEST_F(Windows, SendingToItselfFromItsLoopIsHandledDirectly) {
  LoopThread peerLoop;
  const Handle h = peerLoop.handle();
  // The handler, on the loop thread, sends to its own window while handling.
  EXPECT_EQ(sendMessage(h, peer::kCallBack, h, 5), 5002);
}

TEST_F(Windows, ALoopThreadWaitingOnASendHandlesSendsToItsWindows) {
  // Both peers send back to us from the handler we are waiting on.
  MessageLoop loop;
  peer::Behaviour behaviour;
  // This thread never calls run(). Its own window is still served while this thread blocks in the
  // sends below, as lastThread shows.
  Window own(loop, "own", [&](MessageId m, WParam w, LParam l) { return behaviour(m, w, l); });

  LoopThread sameProcess;
  EXPECT_EQ(sendMessage(sameProcess.handle(), peer::kCallBack, own.handle(), 7), 7002);

  PeerProcess process({"window", "caller-back"});
  const Handle other = startPeer(process);
  EXPECT_EQ(sendMessage(other, peer::kCallBack, own.handle(), 8), 8002);
  EXPECT_EQ(behaviour.lastThread(), std::this_thread::get_id());
}

TEST_F(Windows, SendsToAWindowThatIsGoneReturnZeroPromptly) {
  // Zero, negative and unknown handles all give 0 at once.
  EXPECT_EQ(sendMessage(0, peer::kEcho, 1, 1), 0);
  EXPECT_EQ(sendMessage(-5, peer::kEcho, 1, 1), 0);
  EXPECT_EQ(sendMessage(987654, peer::kEcho, 1, 1), 0);
  EXPECT_FALSE(postMessage(987654, peer::kEcho, 1, 1));
  // Lost, and holding up nothing that comes after it.
  const auto queuedAt = Clock::now();
  // Fifty queued posts to a dead handle must be dropped without slowing the following post or
  // taking 2 s.
  for (int i = 0; i < 50; ++i) postMessageQueued(987654, peer::kEcho, 1, 1);
  EXPECT_FALSE(postMessage(987654, peer::kEcho, 1, 1));
  EXPECT_LT(Clock::now() - queuedAt, 2s);
  EXPECT_FALSE(isWindow(987654));

  {
    // The process ends while handling the message.
    PeerProcess process({"window", "dying"});
    const Handle h = startPeer(process);
    const auto start = Clock::now();
    // kDie ends the peer with exit code 3 while it handles the message; the waiting sender gets 0
    // within 2 s.
    EXPECT_EQ(sendMessage(h, peer::kDie, 0, 0), 0);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(process.wait(), 3);
    EXPECT_EQ(sendMessage(h, peer::kEcho, 1, 1), 0);
  }
  {
    // The process is killed with one send being handled and one queued.
    PeerProcess process({"window", "killed"});
    const Handle h = startPeer(process);
    // The 200 ms pauses leave the 20 s sleep under way and the echo queued behind it before the
    // kill.
    auto busy = std::async(std::launch::async, [h] { return sendMessage(h, peer::kSleep, 20000, 1); });
    std::this_thread::sleep_for(200ms);
    auto queued = std::async(std::launch::async, [h] { return sendMessage(h, peer::kEcho, 1, 1); });
    std::this_thread::sleep_for(200ms);
    const auto start = Clock::now();
    process.kill();
    // Both senders are released by the kill, well before the 20 s sleep would have ended.
    EXPECT_EQ(queued.get(), 0);
    EXPECT_EQ(busy.get(), 0);
    EXPECT_LT(Clock::now() - start, 2s);
    process.wait();

    // Its entry is left behind; finding clears it.
    EXPECT_TRUE(fs::exists(dir_ + "/" + std::to_string(h) + ".win"));
    EXPECT_EQ(findWindow("killed"), 0);
    EXPECT_FALSE(fs::exists(dir_ + "/" + std::to_string(h) + ".win"));
    EXPECT_FALSE(fs::exists(dir_ + "/" + std::to_string(h) + ".sock"));
  }
}

TEST_F(Windows, ClosingAWindowAnswersItsQueuedSendsWithZero) {
  LoopThread peerLoop;
  const Handle h = peerLoop.handle();
  // The handler sleeps 4 s: a queued send answered well before that was not kept waiting for it.
  auto busy = std::async(std::launch::async, [h] { return sendMessage(h, peer::kSleep, 4000, 42); });
  std::this_thread::sleep_for(100ms);
  auto queued = std::async(std::launch::async, [h] { return sendMessage(h, peer::kEcho, 1, 1); });
  std::this_thread::sleep_for(100ms);

  const auto start = Clock::now();
  // closeWindow returns true only for an open window; the second call returns false.
  EXPECT_TRUE(closeWindow(h));
  EXPECT_EQ(queued.get(), 0);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(busy.get(), 42);  // the message being handled still gets its answer
  EXPECT_FALSE(closeWindow(h));
  EXPECT_FALSE(postMessage(h, peer::kEcho, 1, 1));
  EXPECT_EQ(sendMessage(h, peer::kEcho, 1, 1), 0);
}

TEST_F(Windows, FindsAWindowByItsExactCaption) {
  MessageLoop loop;
  Window first(loop, "Alpha", {});
  Window lower(loop, "alpha", {});
  Window second(loop, "Alpha", {});
  // Handles grow in creation order, which is what makes "the newest" measurable below.
  EXPECT_GT(lower.handle(), first.handle());
  EXPECT_GT(second.handle(), lower.handle());

  EXPECT_EQ(findWindow("Alpha"), second.handle());  // the newest of two
  EXPECT_EQ(findWindow("alpha"), lower.handle());
  // Matching is exact: a prefix, a trailing space or an empty caption finds nothing.
  EXPECT_EQ(findWindow("Alph"), 0);
  EXPECT_EQ(findWindow("Alpha "), 0);
  EXPECT_EQ(findWindow(""), 0);

  // With the newest "Alpha" closed, the older one is found again.
  second.close();
  EXPECT_EQ(findWindow("Alpha"), first.handle());
  lower.setCaption("Beta");
  EXPECT_EQ(lower.caption(), "Beta");
  EXPECT_EQ(findWindow("alpha"), 0);
  EXPECT_EQ(findWindow("Beta"), lower.handle());

  // Another process's caption in CP1250, the way the worker names its window.
  const std::string caption = utf8ToCp1250("/opt/kerv/Łódź/kerv-import-worker#17");
  PeerProcess process({"window", caption});
  const Handle h = startPeer(process);
  EXPECT_EQ(findWindow(caption), h);
  EXPECT_TRUE(isWindow(h));
}

TEST_F(Windows, RunHandlesWorkAndMessagesInOrderUntilTheMainWindowCloses) {
  MessageLoop loop;
  std::vector<std::string> seen;  // touched on this thread only
  // Returns w, so the send of 2 below is answered with 2.
  Window main(loop, "main", [&](MessageId, WParam w, LParam) {
    seen.push_back("m" + std::to_string(w));
    return w;
  });
  Window side(loop, "side", {});
  std::thread::id workThread;

  // Drives the loop from outside in this order: a post, loop work, closing a side window, a send,
  // and loop work that closes main.
  std::thread other([&] {
    postMessage(main.handle(), peer::kEcho, 1, 0);
    loop.runOnLoop([&] {
      seen.push_back("work");
      workThread = std::this_thread::get_id();
    });
    side.close();  // not the main window: the loop goes on
    EXPECT_EQ(sendMessage(main.handle(), peer::kEcho, 2, 0), 2);
    loop.runOnLoop([&] { main.close(); });
  });
  loop.run(main);
  other.join();

  // The post queued before runOnLoop is handled first, and the work runs between the two messages.
  EXPECT_EQ(seen, (std::vector<std::string>{"m1", "work", "m2"}));
  EXPECT_EQ(workThread, std::this_thread::get_id());
  EXPECT_FALSE(main.isOpen());
  EXPECT_EQ(sendMessage(main.handle(), peer::kEcho, 3, 0), 0);
  // A closed window answers 0 both on its own loop thread and from another thread.
  EXPECT_EQ(std::async(std::launch::async, [&] { return sendMessage(main.handle(), peer::kEcho, 3, 0); }).get(), 0);
  // A run on a window that is already closed returns at once; seen stays at 3 entries.
  loop.run(main);  // closed already: returns at once
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(Windows, AnExceptionInAHandlerIsShownAndTheLoopGoesOn) {
  LoopThread peerLoop;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sendMessage(peerLoop.handle(), peer::kThrow, 0, 0), 0);
  const std::string shown = testing::internal::GetCapturedStderr();
  // The exception's message, "boom", reaches stderr, and the sender gets 0.
  EXPECT_NE(shown.find(": boom\n"), std::string::npos) << shown;
  // The next send is answered, so the loop survived the exception.
  EXPECT_EQ(sendMessage(peerLoop.handle(), peer::kEcho, 1, 2), 1002);
}

TEST_F(Windows, TheRuntimeFolderIsPrivate) {
  MessageLoop loop;
  {
    Window w(loop, "x", {});
    struct stat st {};
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  const std::string loose = tmp_.file("loose");
  // A folder that already exists with mode 0755 is tightened to 0700 when a window is made.
  ASSERT_EQ(::mkdir(loose.c_str(), 0755), 0);
  ::setenv("KERV_WINDOWS_DIR", loose.c_str(), 1);
  {
    Window w(loop, "x", {});
    struct stat st {};
    ASSERT_EQ(::stat(loose.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  const std::string link = tmp_.file("link");
  fs::create_directory_symlink(loose, link);
  ::setenv("KERV_WINDOWS_DIR", link.c_str(), 1);
  // A folder reached through a symbolic link is refused with std::system_error.
  EXPECT_THROW(Window(loop, "x", {}), std::system_error);

  // Without the setting: the user's runtime folder.
  const char* xdgBefore = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = xdgBefore != nullptr ? xdgBefore : "";
  ::unsetenv("KERV_WINDOWS_DIR");
  ::setenv("XDG_RUNTIME_DIR", tmp_.path().c_str(), 1);
  {
    Window w(loop, "x", {});
    // Without KERV_WINDOWS_DIR, entries go under kerv-windows in XDG_RUNTIME_DIR.
    EXPECT_TRUE(fs::exists(tmp_.file("kerv-windows/" + std::to_string(w.handle()) + ".win")));
  }
  if (xdgBefore != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST_F(Windows, AFolderPathLongerThanASocketAddressWorks) {
  // A 120-character folder name makes the socket path longer than sun_path in sockaddr_un.
  const std::string deep = tmp_.file(std::string(120, 'd'));
  ::setenv("KERV_WINDOWS_DIR", deep.c_str(), 1);
  LoopThread peerLoop("deep");
  EXPECT_EQ(findWindow("deep"), peerLoop.handle());
  EXPECT_EQ(sendMessage(peerLoop.handle(), peer::kEcho, 2, 3), 2003);
  EXPECT_TRUE(postMessage(peerLoop.handle(), peer::kSequence, 0, 1));
  // The single post with lParam 1 makes kCheck count 1 for that sender.
  EXPECT_EQ(sendMessage(peerLoop.handle(), peer::kCheck, 0, 1), 1);
}

TEST(MessageBox, WritesCaptionAndTextAsUtf8) {
  struct Case {
    std::string caption, text, shown;
  };
  // Caption and text go in as CP1250 and come out as UTF-8. An empty caption drops the "caption: "
  // prefix, and CRLF becomes LF.
  const Case cases[] = {
      {utf8ToCp1250("Błąd"), utf8ToCp1250("Zażółć gęślą jaźń"), "Błąd: Zażółć gęślą jaźń\n"},
      {"", utf8ToCp1250("bez tytułu"), "bez tytułu\n"},
      {"Kerv", "pierwsza\r\ndruga", "Kerv: pierwsza\ndruga\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    messageBox(c.caption, c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
  }
}

}  // namespace
}  // namespace kerv::platform
