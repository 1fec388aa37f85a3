#pragma once
// A host window for tests: its own thread runs a message loop with one window
// that records every message it receives (texts of atoms are read and deleted,
// as a host does).

#include "platform/window.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kerv::test {

struct HostMessage {
  platform::MessageId msg;
  platform::WParam wparam;
  platform::LParam lparam;
  std::string text;  ///< the atom's text for messages that carry one
};

class TestHost {
 public:
  /// `textMessages` lists the message numbers whose WParam is an atom;
  /// `react`, when given, runs inside the handler after a message is recorded
  /// (as a host that answers the worker while the worker waits on it).
  explicit TestHost(std::vector<platform::MessageId> textMessages,
                    std::function<void(const HostMessage&)> react = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  platform::Handle handle() const { return handle_; }
  std::vector<HostMessage> messages() const;
  /// Waits until a message with this number has arrived (true) or the time is up.
  bool waitFor(platform::MessageId msg, int timeoutMs);

 private:
  std::vector<platform::MessageId> textMessages_;
  std::function<void(const HostMessage&)> react_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<HostMessage> got_;
  platform::Handle handle_ = 0;
  std::thread thread_;
};

}  // namespace kerv::test
