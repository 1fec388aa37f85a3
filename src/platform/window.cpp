#include "platform/window.h"

#include "platform/loop_core.h"
#include "platform/message_loop.h"
#include "platform/post_queue.h"
#include "platform/runtime_dir.h"
#include "platform/window_socket.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace kerv::platform {

namespace detail {

namespace {

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

std::unordered_map<Handle, std::weak_ptr<WindowState>>& registry() {
  static std::unordered_map<Handle, std::weak_ptr<WindowState>> windows;
  return windows;
}

}  // namespace

std::shared_ptr<WindowState> localWindow(Handle handle) {
  std::lock_guard lock(registryMutex());
  const auto it = registry().find(handle);
  return it == registry().end() ? nullptr : it->second.lock();
}

void forgetLocalWindow(Handle handle) {
  std::lock_guard lock(registryMutex());
  registry().erase(handle);
}

}  // namespace detail

namespace {

using namespace detail;

// Handles stay below 2^31 and count up across the user's processes, so a
// handle is not given to a new window while a stale one may still be around.
constexpr Handle kLastHandle = 0x7FFFFFFF;

Handle nextHandle(const std::string& dir) {
  FileLock lock(dir + "/handles", true);
  char text[32] = {};
  const ssize_t n = ::pread(lock.fd(), text, sizeof text - 1, 0);
  Handle last = 0;
  if (n > 0) std::from_chars(text, text + n, last);
  const Handle next = (last >= 1 && last < kLastHandle) ? last + 1 : 1;
  const std::string out = std::to_string(next);
  if (::pwrite(lock.fd(), out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()) ||
      ::ftruncate(lock.fd(), static_cast<off_t>(out.size())) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot update " + dir + "/handles");
  }
  return next;
}

// The entry that find-by-caption reads: the owner's pid, a line break, the caption bytes.
void writeEntry(const WindowState& window) {
  replaceFileBytes(entryFile(window.dir, window.handle), std::to_string(::getpid()) + "\n" + window.caption);
}

void removeEntry(const std::string& dir, Handle handle) {
  ::unlink(entryFile(dir, handle).c_str());
  ::unlink(socketFile(dir, handle).c_str());
}

// Something listens on the window's socket. A full backlog (EAGAIN) still
// means a live listener.
bool listening(const std::string& dir, Handle handle) {
  const UniqueFd fd = connectTo(dir, handle, true);
  return fd || errno == EAGAIN;
}

std::string currentDir() {
  try {
    return runtimeDir();
  } catch (const std::exception&) {
    return {};
  }
}

// Reads the answer to a frame. A loop's own thread keeps handling the sends
// queued for its windows meanwhile (the peer may be sending to us from the
// handler we are waiting on). False when the peer closed without answering,
// or on timeout (timeoutMs < 0: none).
bool awaitAnswer(int fd, void* answer, std::size_t size, const std::shared_ptr<LoopCore>& own, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char* out = static_cast<char*>(answer);
  std::size_t got = 0;
  while (got < size) {
    if (own) own->dispatchPendingSends();
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {own ? own->wakeFd() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, own ? 2 : 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (own && fds[1].revents != 0) own->clearWake();
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Connects and writes the frame; an empty result when the window is not there.
UniqueFd deliverFrame(const std::string& dir, Handle window, std::uint32_t kind, MessageId msg, WParam wparam,
                      LParam lparam) {
  if (dir.empty()) return {};
  UniqueFd fd = connectTo(dir, window, false);
  if (!fd) return {};
  const Frame frame{kFrameMagic, kind, msg, 0, wparam, lparam};
  if (!sendAll(fd.get(), &frame, sizeof frame)) return {};
  return fd;
}

}  // namespace

bool detail::deliverPost(Handle window, MessageId msg, WParam wparam, LParam lparam, int timeoutMs) {
  const UniqueFd fd = deliverFrame(currentDir(), window, kFramePost, msg, wparam, lparam);
  char ack = 0;
  return fd && awaitAnswer(fd.get(), &ack, 1, nullptr, timeoutMs) && ack == 1;
}

namespace {
std::atomic<long> gSender{kAnyProcess};
}  // namespace

void setMessageSender(long pid) { gSender = pid; }

Window::Window(MessageLoop& loop, std::string caption, MessageHandler handler, std::optional<long> sender) {
  auto state = std::make_shared<WindowState>();
  state->sender = sender.value_or(gSender.load());
  state->dir = runtimeDir();
  state->loop = loop.core_;
  state->handler = std::move(handler);
  state->caption = std::move(caption);
  UniqueFd fd;
  for (int attempt = 0;; ++attempt) {
    state->handle = nextHandle(state->dir);
    fd = listenOn(state->dir, state->handle);
    if (fd) break;
    // A socket file of that number is left from before a wrap or a reset counter.
    if (errno != EADDRINUSE || attempt >= 100) {
      throw std::system_error(errno, std::generic_category(), "cannot open a window socket in " + state->dir);
    }
  }
  state->listenFd = fd.get();
  try {
    writeEntry(*state);
    state->loop->addWindow(state);
  } catch (...) {
    removeEntry(state->dir, state->handle);
    throw;
  }
  fd.release();
  {
    std::lock_guard lock(registryMutex());
    registry()[state->handle] = state;
  }
  state_ = std::move(state);
}

Window::~Window() { state_->loop->closeWindow(state_); }

Handle Window::handle() const { return state_->handle; }

std::string Window::caption() const {
  std::lock_guard lock(state_->loop->mutex);
  return state_->caption;
}

void Window::setCaption(std::string caption) {
  std::lock_guard lock(state_->loop->mutex);
  state_->caption = std::move(caption);
  if (state_->open) writeEntry(*state_);
}

bool Window::isOpen() const { return state_->loop->isOpen(*state_); }

void Window::setSender(long pid) { state_->sender = pid; }

void Window::close() {
  // Copies first: the window's own thread may destroy this Window as soon as it sees the close.
  const std::shared_ptr<WindowState> state = state_;
  const std::shared_ptr<LoopCore> loop = state->loop;
  loop->closeWindow(state);
}

LResult sendMessage(Handle window, MessageId msg, WParam wparam, LParam lparam) {
  if (window <= 0) return 0;
  std::string dir;
  if (const auto local = localWindow(window)) {
    if (local->loop->ownedByThisThread()) return local->loop->dispatch(local, msg, wparam, lparam);
    dir = local->dir;
  } else {
    dir = currentDir();
    deliverQueuedPosts();
  }
  const UniqueFd fd = deliverFrame(dir, window, kFrameSend, msg, wparam, lparam);
  LResult result = 0;
  if (!fd || !awaitAnswer(fd.get(), &result, sizeof result, LoopCore::current(), -1)) return 0;
  return result;
}

bool postMessage(Handle window, MessageId msg, WParam wparam, LParam lparam) {
  if (window <= 0) return false;
  if (const auto local = localWindow(window)) return local->loop->post(local, msg, wparam, lparam);
  deliverQueuedPosts();
  return deliverPost(window, msg, wparam, lparam, kPostTimeoutMs);
}

void postMessageQueued(Handle window, MessageId msg, WParam wparam, LParam lparam) {
  if (window <= 0) return;
  if (const auto local = localWindow(window)) {
    local->loop->post(local, msg, wparam, lparam);
    return;
  }
  queuePost(window, msg, wparam, lparam);
}

Handle findWindow(std::string_view caption) {
  const std::string dir = currentDir();
  if (dir.empty()) return 0;
  Handle found = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".win") != 0) continue;
    Handle handle = 0;
    const char* end = name.data() + name.size() - 4;
    if (const auto r = std::from_chars(name.data(), end, handle); r.ptr != end || handle <= 0) continue;
    std::optional<std::string> bytes;
    try {
      bytes = readFileBytes(entry.path().string());
    } catch (const std::exception&) {
      continue;
    }
    const std::size_t eol = bytes ? bytes->find('\n') : std::string::npos;
    if (eol == std::string::npos) continue;
    long pid = 0;
    std::from_chars(bytes->data(), bytes->data() + eol, pid);
    if (std::string_view(*bytes).substr(eol + 1) == caption) {
      if (!listening(dir, handle)) {
        removeEntry(dir, handle);
      } else if (handle > found) {
        found = handle;
      }
    } else if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      removeEntry(dir, handle);  // its process is gone
    }
  }
  return found;
}

bool isWindow(Handle window) {
  if (window <= 0) return false;
  if (const auto local = localWindow(window)) return local->loop->isOpen(*local);
  const std::string dir = currentDir();
  return !dir.empty() && listening(dir, window);
}

bool closeWindow(Handle window) {
  const auto local = localWindow(window);
  if (!local || !local->loop->isOpen(*local)) return false;
  local->loop->closeWindow(local);
  return true;
}

}  // namespace kerv::platform
