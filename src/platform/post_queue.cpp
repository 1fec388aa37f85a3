#include "platform/post_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace kerv::platform::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this many undelivered posts a poster waits for room, as it waited for
// every post before: a peer that stops taking them slows the poster down
// instead of filling the memory.
constexpr std::size_t kMostQueued = 1024;
// Posts still queued when the process ends get this long, all of them together;
// the rest are dropped.
constexpr auto kEndGrace = std::chrono::seconds(1);

struct Post {
  Handle window;
  MessageId msg;
  WParam wparam;
  LParam lparam;
};

class Outbox {
 public:
  void add(const Post& p) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kMostQueued; });
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    queue_.push_back(p);
    ++queued_;
    work_.notify_one();
  }

  void flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t upTo = queued_;
    done_.wait(lock, [&] { return finished_ >= upTo; });
  }

  ~Outbox() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      endBy_ = Clock::now() + kEndGrace;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return ending_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const Post p = queue_.front();
      queue_.pop_front();
      room_.notify_all();
      int timeoutMs = kPostTimeoutMs;
      if (ending_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(endBy_ - Clock::now()).count();
        timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, kPostTimeoutMs));
      }
      lock.unlock();
      if (timeoutMs > 0) deliverPost(p.window, p.msg, p.wparam, p.lparam, timeoutMs);
      lock.lock();
      ++finished_;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, room_, done_;
  std::deque<Post> queue_;
  std::uint64_t queued_ = 0, finished_ = 0;  // posts ever queued; of them delivered or given up on
  bool ending_ = false;
  Clock::time_point endBy_;
  std::thread thread_;
};

Outbox& outbox() {
  static Outbox box;
  return box;
}

}  // namespace

void queuePost(Handle window, MessageId msg, WParam wparam, LParam lparam) {
  outbox().add({window, msg, wparam, lparam});
}

void deliverQueuedPosts() { outbox().flush(); }

}  // namespace kerv::platform::detail
