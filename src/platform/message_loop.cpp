#include "platform/message_loop.h"

#include "platform/loop_core.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "platform/window_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace kerv::platform {

namespace detail {

namespace {

thread_local std::weak_ptr<LoopCore> tCurrentLoop;

UniqueFd makeEventFd() {
  UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) throw std::system_error(errno, std::generic_category(), "eventfd");
  return fd;
}

void signalEvent(int fd) {
  const std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void drainEvent(int fd) {
  std::uint64_t count = 0;
  while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// A frame is one small write: a connection that has not sent all of it within
// this time never will. At most this many connections wait for their frame.
constexpr std::chrono::milliseconds kFrameTimeout{3000};
constexpr std::size_t kMaxPendingConnections = 64;

/// Whether a connection comes from a process the window takes messages from: a
/// process of this user (the kernel's word, SO_PEERCRED) and, when the window
/// names one, that process or this one.
bool acceptedPeer(int fd, long sender) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
  if (peer.uid != ::geteuid()) return false;
  if (sender == kAnyProcess || peer.pid == ::getpid()) return true;
  return sender > 0 && peer.pid == static_cast<pid_t>(sender);
}

void waitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// What the desktop did with an exception escaping a message handler: show it
// and carry on with the next message.
template <typename F>
void guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    showException(e);
  } catch (...) {
    showException(std::runtime_error("unknown exception"));
  }
}

}  // namespace

LoopCore::LoopCore()
    : owner_(std::this_thread::get_id()), loopWake_(makeEventFd()), listenerWake_(makeEventFd()) {
  listener_ = std::thread([this] { listen(); });
}

LoopCore::~LoopCore() { shutdown(); }

std::shared_ptr<LoopCore> LoopCore::current() {
  std::shared_ptr<LoopCore> loop = tCurrentLoop.lock();
  if (loop) {
    std::lock_guard lock(loop->mutex);
    if (loop->stopping_) return nullptr;
  }
  return loop;
}

void LoopCore::makeCurrent(const std::shared_ptr<LoopCore>& loop) { tCurrentLoop = loop; }

void LoopCore::addWindow(const std::shared_ptr<WindowState>& window) {
  {
    std::lock_guard lock(mutex);
    if (stopping_) throw std::logic_error("the message loop has been destroyed");
    windows_.push_back(window);
  }
  wakeListener();
}

void LoopCore::closeWindow(std::shared_ptr<WindowState> window) {
  std::vector<Item> dropped;  // their connections close after the lock: the senders get 0
  {
    std::lock_guard lock(mutex);
    if (!window->open) return;
    window->open = false;
    std::erase(windows_, window);
    if (window->listenFd >= 0) listenersToClose_.push_back(std::exchange(window->listenFd, -1));
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (it->window == window) {
        dropped.push_back(std::move(*it));
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
  }
  ::unlink(entryFile(window->dir, window->handle).c_str());
  ::unlink(socketFile(window->dir, window->handle).c_str());
  forgetLocalWindow(window->handle);
  wakeListener();
  wakeLoop();
}

bool LoopCore::isOpen(const WindowState& window) {
  std::lock_guard lock(mutex);
  return window.open;
}

bool LoopCore::post(const std::shared_ptr<WindowState>& window, MessageId msg, WParam wparam, LParam lparam) {
  {
    std::lock_guard lock(mutex);
    if (!window->open) return false;
    Item item;
    item.kind = Item::Kind::Posted;
    item.window = window;
    item.msg = msg;
    item.wparam = wparam;
    item.lparam = lparam;
    queue_.push_back(std::move(item));
  }
  wakeLoop();
  return true;
}

void LoopCore::runOnLoop(std::function<void()> work) {
  {
    std::lock_guard lock(mutex);
    if (stopping_) return;
    Item item;
    item.kind = Item::Kind::Work;
    item.work = std::move(work);
    queue_.push_back(std::move(item));
  }
  wakeLoop();
}

void LoopCore::run(const std::shared_ptr<WindowState>& mainWindow) {
  if (!ownedByThisThread()) throw std::logic_error("a message loop runs on the thread that created it");
  if (mainWindow->loop.get() != this) throw std::logic_error("the main window belongs to another message loop");
  for (;;) {
    Item item;
    bool have = false;
    {
      std::lock_guard lock(mutex);
      if (!mainWindow->open) return;
      if (!queue_.empty()) {
        item = std::move(queue_.front());
        queue_.pop_front();
        have = true;
      }
    }
    if (have) {
      process(item);
    } else {
      waitReadable(loopWake_.get());
      clearWake();
    }
  }
}

LResult LoopCore::dispatch(const std::shared_ptr<WindowState>& window, MessageId msg, WParam wparam, LParam lparam) {
  if (!isOpen(*window) || !window->handler) return 0;
  LResult result = 0;
  guarded([&] { result = window->handler(msg, wparam, lparam); });
  return result;
}

void LoopCore::dispatchPendingSends() {
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mutex);
      const auto it = std::find_if(queue_.begin(), queue_.end(),
                                   [](const Item& i) { return i.kind == Item::Kind::Sent; });
      if (it == queue_.end()) return;
      item = std::move(*it);
      queue_.erase(it);
    }
    process(item);
  }
}

void LoopCore::clearWake() { drainEvent(loopWake_.get()); }

void LoopCore::process(Item& item) {
  if (item.kind == Item::Kind::Work) {
    if (item.work) guarded(item.work);
    return;
  }
  const LResult result = dispatch(item.window, item.msg, item.wparam, item.lparam);
  if (item.kind == Item::Kind::Sent) sendAll(item.reply.get(), &result, sizeof result);
}

void LoopCore::shutdown() {
  std::vector<std::shared_ptr<WindowState>> open;
  {
    std::lock_guard lock(mutex);
    open = windows_;
  }
  for (const auto& window : open) closeWindow(window);
  {
    std::lock_guard lock(mutex);
    stopping_ = true;
  }
  wakeListener();
  if (listener_.joinable()) listener_.join();
  std::deque<Item> rest;
  {
    std::lock_guard lock(mutex);
    rest.swap(queue_);
    for (int fd : listenersToClose_) ::close(fd);
    listenersToClose_.clear();
  }
}

void LoopCore::wakeLoop() { signalEvent(loopWake_.get()); }

void LoopCore::wakeListener() { signalEvent(listenerWake_.get()); }

void LoopCore::listen() {
  // A connection whose frame has not fully arrived yet.
  struct Pending {
    UniqueFd fd;
    std::shared_ptr<WindowState> window;
    char bytes[sizeof(Frame)];
    std::size_t got = 0;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Pending> pending;
  std::vector<std::shared_ptr<WindowState>> listening;
  std::vector<pollfd> fds;

  // Queues a complete frame. A post is acknowledged once queued; a send keeps
  // its connection for the answer.
  const auto deliver = [this](Pending& p) {
    const std::optional<Frame> frame = decodeFrame(p.bytes, p.got);
    if (!frame) return;
    const bool isSend = frame->kind == kFrameSend;
    {
      std::lock_guard lock(mutex);
      if (!p.window->open) return;
      Item item;
      item.kind = isSend ? Item::Kind::Sent : Item::Kind::Posted;
      item.window = p.window;
      item.msg = frame->msg;
      item.wparam = frame->wparam;
      item.lparam = frame->lparam;
      if (isSend) item.reply = std::move(p.fd);
      queue_.push_back(std::move(item));
    }
    wakeLoop();
    if (!isSend) {
      const char ack = 1;
      sendAll(p.fd.get(), &ack, 1);
    }
  };

  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (stopping_) break;
      for (int fd : listenersToClose_) ::close(fd);
      listenersToClose_.clear();
      listening = windows_;
      fds.assign(1, pollfd{listenerWake_.get(), POLLIN, 0});
      for (const auto& window : listening) fds.push_back(pollfd{window->listenFd, POLLIN, 0});
      std::erase_if(pending, [](const Pending& p) { return !p.window->open; });
    }
    // A connection that has not sent its frame in time is closed: one that sends
    // nothing would otherwise hold a descriptor for as long as the window lives.
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(pending, [&](const Pending& p) { return p.deadline <= now; });
    int timeout = -1;
    for (const Pending& p : pending) {
      fds.push_back(pollfd{p.fd.get(), POLLIN, 0});
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(p.deadline - now).count();
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }

    if (::poll(fds.data(), fds.size(), timeout) < 0) continue;  // EINTR
    if (fds[0].revents != 0) drainEvent(listenerWake_.get());

    const std::size_t firstPending = 1 + listening.size();
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (fds[firstPending + i].revents == 0) continue;
      Pending& p = pending[i];
      const ssize_t n = ::recv(p.fd.get(), p.bytes + p.got, sizeof p.bytes - p.got, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n > 0) p.got += static_cast<std::size_t>(n);
      if (n > 0 && p.got == sizeof p.bytes) deliver(p);
      if (n <= 0 || p.got == sizeof p.bytes) p.fd.reset();  // done: handed over, answered or gone
    }
    std::erase_if(pending, [](const Pending& p) { return !p.fd; });

    for (std::size_t i = 0; i < listening.size(); ++i) {
      if (fds[1 + i].revents == 0) continue;
      for (;;) {
        UniqueFd fd(::accept4(fds[1 + i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          // Out of descriptors: the connection stays in the backlog; wait a
          // little instead of spinning on a listener that stays readable.
          if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          break;
        }
        if (!acceptedPeer(fd.get(), listening[i]->sender.load())) continue;  // closed unread
        // The oldest waiting connection makes room for a new one.
        if (pending.size() >= kMaxPendingConnections) pending.erase(pending.begin());
        pending.push_back(Pending{std::move(fd), listening[i], {}, 0,
                                  std::chrono::steady_clock::now() + kFrameTimeout});
      }
    }
  }
}

}  // namespace detail

MessageLoop::MessageLoop() {
  if (detail::LoopCore::current()) throw std::logic_error("this thread has a message loop already");
  core_ = std::make_shared<detail::LoopCore>();
  detail::LoopCore::makeCurrent(core_);
}

MessageLoop::~MessageLoop() {
  core_->shutdown();
  if (core_->ownedByThisThread()) detail::LoopCore::makeCurrent(nullptr);
}

void MessageLoop::run(const Window& mainWindow) { core_->run(mainWindow.state_); }

void MessageLoop::runOnLoop(std::function<void()> work) { core_->runOnLoop(std::move(work)); }

}  // namespace kerv::platform
