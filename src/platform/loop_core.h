#pragma once
// Inside the message windows: what a loop and its windows share. Not for use
// outside src/platform.

#include "platform/unique_fd.h"
#include "platform/window.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kerv::platform::detail {

class LoopCore;

struct WindowState {
  Handle handle = 0;
  std::string dir;  // the runtime folder the window lives in
  std::shared_ptr<LoopCore> loop;
  MessageHandler handler;  // called on the loop's thread only
  /// The other process whose connections the window takes (kAnyProcess: any of this user).
  std::atomic<long> sender{kAnyProcess};
  // Guarded by loop->mutex:
  std::string caption;
  bool open = true;
  int listenFd = -1;  // closed by the loop's listener thread once the window is closed
};

struct Item {
  enum class Kind { Sent, Posted, Work };
  Kind kind = Kind::Posted;
  std::shared_ptr<WindowState> window;
  MessageId msg = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  UniqueFd reply;              // a send's connection, answered with the result
  std::function<void()> work;
};

/// A loop's queue, its wake-up descriptors and its listener thread, which
/// accepts connections to the loop's windows and queues what they carry, so
/// that posts are taken even while the loop's thread is busy.
class LoopCore {
 public:
  LoopCore();
  ~LoopCore();
  LoopCore(const LoopCore&) = delete;
  LoopCore& operator=(const LoopCore&) = delete;

  /// The running loop owned by the calling thread, if any.
  static std::shared_ptr<LoopCore> current();
  static void makeCurrent(const std::shared_ptr<LoopCore>& loop);
  bool ownedByThisThread() const { return std::this_thread::get_id() == owner_; }

  void addWindow(const std::shared_ptr<WindowState>& window);  // throws once shut down
  /// Takes the window by value: it may be closed from another thread while its own
  /// thread sees the close and destroys the Window that held it.
  void closeWindow(std::shared_ptr<WindowState> window);
  bool isOpen(const WindowState& window);

  /// Queues a message from this process; false when the window is closed.
  bool post(const std::shared_ptr<WindowState>& window, MessageId msg, WParam wparam, LParam lparam);
  void runOnLoop(std::function<void()> work);

  /// On the owning thread only.
  void run(const std::shared_ptr<WindowState>& mainWindow);
  LResult dispatch(const std::shared_ptr<WindowState>& window, MessageId msg, WParam wparam, LParam lparam);
  /// Handles the queued sends (not posts or work): what a waiting sender does.
  void dispatchPendingSends();
  int wakeFd() const { return loopWake_.get(); }
  void clearWake();

  /// Closes every window, stops the listener and drops what is queued.
  void shutdown();

  std::mutex mutex;

 private:
  void enqueue(Item item);  // with mutex held
  void wakeLoop();
  void wakeListener();
  void process(Item& item);
  void listen();

  std::thread::id owner_;
  UniqueFd loopWake_;
  UniqueFd listenerWake_;
  // Guarded by mutex:
  std::deque<Item> queue_;
  std::vector<std::shared_ptr<WindowState>> windows_;
  std::vector<int> listenersToClose_;
  bool stopping_ = false;
  std::thread listener_;
};

/// The process's own open windows, by handle (defined with the windows).
std::shared_ptr<WindowState> localWindow(Handle handle);
void forgetLocalWindow(Handle handle);

}  // namespace kerv::platform::detail
