#pragma once
// The behaviour of the test peer window, shared by the in-process tests and the
// window_peer helper program that plays the other process.

#include "platform/message_loop.h"
#include "platform/window.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace kerv::platform::peer {

inline constexpr MessageId kEcho = kWmUser + 1;      // returns wparam * 1000 + lparam
inline constexpr MessageId kSequence = kWmUser + 2;  // wparam: the next number of stream lparam
inline constexpr MessageId kCheck = kWmUser + 3;     // numbers seen in stream lparam, -1 after any out of order
inline constexpr MessageId kSleep = kWmUser + 4;     // sleeps wparam ms, returns lparam
inline constexpr MessageId kDie = kWmUser + 5;       // the process ends in the middle of the call
inline constexpr MessageId kClose = kWmUser + 6;     // closes the window, returns 77
inline constexpr MessageId kCallBack = kWmUser + 7;  // sends kEcho(lparam, 1) to window wparam, returns that + 1
inline constexpr MessageId kThrow = kWmUser + 8;     // the handler throws "boom"

class Behaviour {
 public:
  /// The window whose kClose closes; set once it exists.
  void attach(Window& window) { window_ = &window; }

  LResult operator()(MessageId msg, WParam wparam, LParam lparam) {
    {
      std::lock_guard lock(mutex_);
      lastThread_ = std::this_thread::get_id();
    }
    switch (msg) {
      case kEcho:
        return wparam * 1000 + lparam;
      case kSequence: {
        std::lock_guard lock(mutex_);
        if (next_[lparam] != wparam) outOfOrder_ = true;
        next_[lparam] = wparam + 1;
        return 1;
      }
      case kCheck: {
        std::lock_guard lock(mutex_);
        return outOfOrder_ ? -1 : next_[lparam];
      }
      case kSleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(wparam));
        return lparam;
      case kDie:
        ::_exit(3);
      case kClose:
        if (window_ != nullptr) window_->close();
        return 77;
      case kCallBack:
        return sendMessage(wparam, kEcho, lparam, 1) + 1;
      case kThrow:
        throw std::runtime_error("boom");
      default:
        return 0;
    }
  }

  std::thread::id lastThread() {
    std::lock_guard lock(mutex_);
    return lastThread_;
  }

 private:
  Window* window_ = nullptr;
  std::mutex mutex_;
  std::map<LParam, WParam> next_;
  bool outOfOrder_ = false;
  std::thread::id lastThread_;
};

}  // namespace kerv::platform::peer
