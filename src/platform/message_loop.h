#pragma once
// The message loop: handles the messages of its windows and work handed to it
// by other threads, one at a time, on the thread that owns it.

#include <functional>
#include <memory>

namespace kerv::platform {

class Window;
namespace detail {
class LoopCore;
}

/// Owned by the thread that constructs it (one loop per thread); that thread
/// calls run() and, preferably, destroys it. Destroying the loop closes its
/// windows that are still open.
class MessageLoop {
 public:
  MessageLoop();
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  /// Handles messages and work in arrival order until `mainWindow` (a window of
  /// this loop) is closed; returns at once if it is closed already. An
  /// exception escaping a handler or a piece of work is shown by showException
  /// and the loop goes on (a send then returns 0). Only the owning thread.
  void run(const Window& mainWindow);

  /// Any thread: queues `work` to run on the loop's thread, in order with the
  /// messages. Work queued after run() has returned runs at a later run(), or never.
  void runOnLoop(std::function<void()> work);

 private:
  friend class Window;
  std::shared_ptr<detail::LoopCore> core_;
};

}  // namespace kerv::platform
