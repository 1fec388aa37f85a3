// What other local users and other processes of the same user can do to the
// message windows and the atoms: squat the message folder, send messages, hold
// connections open, leave atoms behind.
#include "other_user.h"
#include "platform/atom_table.h"
#include "platform/atoms.h"
#include "platform/message_loop.h"
#include "platform/peer_process.h"
#include "platform/process_identity.h"
#include "platform/runtime_dir.h"
#include "platform/window.h"
#include "platform/window_peer.h"
#include "platform/window_socket.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

namespace kerv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Handle;
using platform::LParam;
using platform::MessageId;
using platform::WParam;
using platform::test::PeerProcess;

/// The environment variables a test changes, as they were before it.
class SavedEnvironment {
 public:
  explicit SavedEnvironment(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = std::getenv(n);
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~SavedEnvironment() {
    for (const auto& [n, v] : saved_) {
      if (v)
        ::setenv(n.c_str(), v->c_str(), 1);
      else
        ::unsetenv(n.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// A window on a thread of this process that counts the messages it handles.
class CountingWindow {
 public:
  explicit CountingWindow(std::optional<long> sender = std::nullopt) {
    std::promise<Handle> ready;
    thread_ = std::thread([&] {
      platform::MessageLoop loop;
      platform::Window window(
          loop, "counting",
          [this](MessageId m, WParam, LParam) {
            if (m == platform::peer::kClose) return platform::LResult{0};
            ++handled;
            return platform::LResult{7};
          },
          sender);
      window_ = &window;
      ready.set_value(window.handle());
      loop.run(window);
    });
    handle_ = ready.get_future().get();
  }
  ~CountingWindow() {
    window_->close();
    thread_.join();
  }
  Handle handle() const { return handle_; }
  platform::Window& window() { return *window_; }
  std::atomic<int> handled{0};

 private:
  std::thread thread_;
  platform::Window* window_ = nullptr;
  Handle handle_ = 0;
};

class LocalAccess : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("KERV_WINDOWS_DIR", windows.c_str(), 1); }
  void TearDown() override { ::unsetenv("KERV_WINDOWS_DIR"); }

  SavedEnvironment env_{"KERV_WINDOWS_DIR", "XDG_RUNTIME_DIR", "TMPDIR"};
  test::TempDir dir;
  std::string windows = dir.file("windows");
};

// Another user makes the shared default folder first (/tmp/kerv-windows-<uid>): the
// programs take a private one of their own instead of giving up.
TEST_F(LocalAccess, ASquattedMessageFolderGivesWayToAPrivateOne) {
  KERV_SKIP_UNLESS_ROOT();
  const std::string tmp = dir.file("tmp");
  ASSERT_EQ(::mkdir(tmp.c_str(), 01777), 0);
  ::chmod(tmp.c_str(), 01777);
  const std::string squatted = tmp + "/kerv-windows-" + std::to_string(::geteuid());
  ASSERT_EQ(test::asOtherUser([&] { return ::mkdir(squatted.c_str(), 0777); }), 0);
  ::unsetenv("KERV_WINDOWS_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", tmp.c_str(), 1);

  const std::string used = platform::runtimeDir();
  EXPECT_NE(used, squatted);
  EXPECT_EQ(fs::path(used).parent_path(), tmp);
  EXPECT_TRUE(fs::path(used).filename().string().starts_with("kerv-windows-" + std::to_string(::geteuid()) + "."));
  struct stat st {};
  ASSERT_EQ(::lstat(used.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(platform::runtimeDirNote().find(squatted + " belongs to another user (uid 65534); using " + used),
            std::string::npos)
      << platform::runtimeDirNote();
  EXPECT_EQ(platform::runtimeDir(), used) << "the same one, every time";
  {
    CountingWindow w;
    EXPECT_EQ(platform::sendMessage(w.handle(), platform::kWmUser, 0, 0), 7);
    EXPECT_TRUE(fs::exists(used + "/" + std::to_string(w.handle()) + ".sock"));
  }
  EXPECT_TRUE(fs::is_empty(squatted)) << "nothing of ours went into the squatted folder";

  // A look-alike made by the other user is never taken.
  const std::string lookalike = tmp + "/kerv-windows-" + std::to_string(::geteuid()) + ".AAAAAA";
  ASSERT_EQ(test::asOtherUser([&] { return ::mkdir(lookalike.c_str(), 0700); }), 0);
  fs::remove_all(used);
  const std::string again = platform::runtimeDir();
  EXPECT_NE(again, lookalike);
  EXPECT_NE(again, squatted);

  // A folder named on purpose is used as it is, or refused: never replaced.
  ::setenv("KERV_WINDOWS_DIR", squatted.c_str(), 1);
  EXPECT_THROW(platform::runtimeDir(), std::system_error);
}

// A window takes connections of its own user only, whatever reaches its socket.
TEST_F(LocalAccess, AMessageFromAnotherUserIsClosedUnread) {
  KERV_SKIP_UNLESS_ROOT();
  CountingWindow w;
  // Opened up on purpose, as a careless folder would be: the kernel still says who connects.
  ASSERT_EQ(::chmod(windows.c_str(), 0711), 0);
  const std::string socket = platform::detail::socketFile(windows, w.handle());
  ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);
  const int answered = test::asOtherUser([&] {
    const platform::UniqueFd fd = platform::detail::connectTo(windows, w.handle(), false);
    if (!fd) return 10;  // could not even connect: the test proves nothing
    const platform::detail::Frame frame{platform::detail::kFrameMagic, platform::detail::kFramePost,
                                        platform::kWmUser, 0, 0, 0};
    if (!platform::detail::sendAll(fd.get(), &frame, sizeof frame)) return 0;  // closed before it was even written
    char ack = 0;
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return 12;
    return ::recv(fd.get(), &ack, 1, 0) == 1 ? 1 : 0;  // 1: taken; 0: closed unread
  });
  EXPECT_EQ(answered, 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(w.handled, 0);
  EXPECT_TRUE(platform::postMessage(w.handle(), platform::kWmUser, 0, 0)) << "this user's post is taken";
}

// A window that takes messages from one process (a host's from its worker, a worker's
// from its host) closes connections of any other process of the same user unread.
TEST_F(LocalAccess, AMessageFromAForeignProcessOfTheSameUserIsClosedUnread) {
  CountingWindow w(platform::kNoOtherProcess);
  const auto postFromAnotherProcess = [&] {
    PeerProcess p({"post", std::to_string(w.handle()), std::to_string(platform::kWmUser)});
    const std::string line = p.readLine();
    p.wait();
    return line;
  };
  EXPECT_EQ(postFromAnotherProcess(), "0");
  EXPECT_EQ(platform::sendMessage(w.handle(), platform::kWmUser, 0, 0), 7) << "its own process is taken";
  w.window().setSender(::getpid() + 100000);  // some other process
  EXPECT_EQ(postFromAnotherProcess(), "0");
  EXPECT_EQ(w.handled, 1);
  w.window().setSender(platform::kAnyProcess);
  EXPECT_EQ(postFromAnotherProcess(), "1");
  for (int i = 0; i < 100 && w.handled < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(w.handled, 2);
}

/// Open descriptors of a process.
std::size_t openDescriptors(pid_t pid) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

// Connections that send nothing are closed after a few seconds, and only a few wait at
// once: 300 idle ones do not hold 300 descriptors of the window's process.
TEST_F(LocalAccess, IdleConnectionsAreClosedAndTheirNumberIsCapped) {
  PeerProcess peer({"window", "idle"});
  const Handle h = std::stoll(peer.readLine());
  ASSERT_GT(h, 0);
  std::string entry;  // the window's owner: "<pid>\n<caption>"
  {
    std::ifstream in(platform::detail::entryFile(windows, h));
    std::getline(in, entry);
  }
  const pid_t peerPid = static_cast<pid_t>(std::stol(entry));
  const std::size_t before = openDescriptors(peerPid);
  std::vector<platform::UniqueFd> idle;
  for (int i = 0; i < 300; ++i) {
    platform::UniqueFd fd = platform::detail::connectTo(windows, h, false);
    ASSERT_TRUE(fd) << i;
    idle.push_back(std::move(fd));
  }
  std::this_thread::sleep_for(500ms);
  const std::size_t held = openDescriptors(peerPid);
  EXPECT_LE(held, before + 64 + 2) << "at most 64 connections wait for their message";
  EXPECT_EQ(platform::sendMessage(h, platform::peer::kEcho, 2, 3), 2003) << "a real message still gets through";

  // All of them closed by the peer within its time limit (3 s) and a little more.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::size_t closed = 0;
  while (closed < idle.size() && std::chrono::steady_clock::now() < deadline) {
    closed = 0;
    for (const auto& fd : idle) {
      char c = 0;
      if (::recv(fd.get(), &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0) ++closed;
    }
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(closed, idle.size()) << "every idle connection was closed by the window's process";
  EXPECT_LE(openDescriptors(peerPid), before + 1);
  EXPECT_EQ(platform::sendMessage(h, platform::peer::kEcho, 4, 5), 4005);
  platform::sendMessage(h, platform::peer::kClose, 0, 0);
  EXPECT_EQ(peer.wait(), 0);
}

// A process that ends before the texts it added are read and deleted leaves atoms; the
// next add sweeps them, while the atoms of live processes stay.
TEST_F(LocalAccess, AtomsOfProcessesThatHaveEndedAreSwept) {
  PeerProcess holder({"hold", "Kontrahent ACME"});
  const platform::Atom held = static_cast<platform::Atom>(std::stoul(holder.readLine()));
  // Each of these ends before its text is read; the next one's add sweeps the one before.
  platform::Atom left = 0;
  for (int i = 0; i < 5; ++i) {
    PeerProcess gone({"add", "Faktura " + std::to_string(i)});
    left = static_cast<platform::Atom>(std::stoul(gone.readLine()));
    EXPECT_EQ(gone.wait(), 0);
  }
  EXPECT_EQ(platform::globalGetAtomName(left), "Faktura 4") << "nothing is swept but by an add";
  EXPECT_EQ(left, held + 1) << "the five texts took turns with one number: each add swept the one before";
  const platform::Atom mine = platform::globalAddAtom("Towar 1");
  EXPECT_EQ(mine, left) << "its number is free again";
  EXPECT_EQ(platform::globalGetAtomName(held), "Kontrahent ACME") << "its process lives";
  EXPECT_EQ(platform::globalGetAtomName(mine), "Towar 1");
  holder.kill();
  holder.wait();
  platform::globalAddAtom("Towar 2");
  EXPECT_NE(platform::globalGetAtomName(held), "Kontrahent ACME");

  // A table full of stale atoms (16,384: the most there can be) takes new ones again.
  namespace detail = platform::detail;
  const detail::AtomOwner self{::getpid(), platform::processStartTicks(::getpid()).value_or(0), 0};
  detail::AtomTable full;
  full.boot = platform::bootId();
  const std::string ns = platform::pidNamespace();
  const std::uint64_t nsNumber = std::stoull(ns.substr(ns.find('[') + 1));
  for (std::uint32_t a = platform::kFirstAtom; a <= platform::kLastAtom; ++a) {
    detail::AtomOwner owner = self;
    owner.pidNamespace = nsNumber;
    if (a != platform::kFirstAtom) owner.startTicks += 1;  // an earlier process with this pid
    full.entries.push_back({static_cast<platform::Atom>(a), {owner}, "stale " + std::to_string(a)});
  }
  full.entries.back().owners.front().pidNamespace = nsNumber + 1;  // another namespace: cannot be checked, stays
  platform::replaceFileBytes(windows + "/atoms-v2", detail::formatAtomTable(full));
  const platform::Atom fresh = platform::globalAddAtom("po sprzątaniu");
  EXPECT_EQ(fresh, platform::kFirstAtom + 1);
  EXPECT_EQ(platform::globalGetAtomName(platform::kFirstAtom), "stale 49152") << "ours, alive";
  EXPECT_EQ(platform::globalGetAtomName(platform::kLastAtom), "stale 65535");
  EXPECT_FALSE(platform::globalGetAtomName(platform::kFirstAtom + 2).has_value());

  // A table of an earlier boot names processes that are all gone.
  full.boot = "an-earlier-boot";
  platform::replaceFileBytes(windows + "/atoms-v2", detail::formatAtomTable(full));
  EXPECT_EQ(platform::globalAddAtom("nowy"), platform::kFirstAtom);
}

}  // namespace
}  // namespace kerv
