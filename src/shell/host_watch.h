#pragma once
// What ends a worker from outside the protocol: SIGTERM, SIGINT or SIGHUP sent
// to it, and the end of the host that started it (its lifeline pipe hangs up).
// The signals are blocked in every thread and read from a signalfd, so that no
// handler of a library the worker loads (the database client has its own for
// SIGINT and SIGTERM) can swallow them; a thread of its own waits for either
// and hands the news to the main thread.

#include "platform/unique_fd.h"

#include <functional>
#include <string>
#include <thread>

namespace kerv::shell {

class HostWatch {
 public:
  /// Blocks SIGTERM, SIGINT and SIGHUP for the calling thread and every thread
  /// started after it: construct it first in main(), before any other thread.
  /// Takes the lifeline named by the environment (and removes the variable, so
  /// that nothing the worker starts inherits it); a worker started without one
  /// watches the signals only.
  HostWatch();
  /// Stops watching (as stop()); the signals stay blocked.
  ~HostWatch();
  HostWatch(const HostWatch&) = delete;
  HostWatch& operator=(const HostWatch&) = delete;

  /// True when a host handed over a usable lifeline.
  bool hasHost() const { return static_cast<bool>(lifeline_); }
  /// Why a lifeline named by the environment was not taken; empty when it was, or none was named.
  const std::string& lifelineProblem() const { return problem_; }

  /// Starts the watching thread. `onEnd` gets the signal number, or SIGHUP when
  /// the host has gone; it runs on the watching thread, once per event.
  void start(std::function<void(int signal)> onEnd);
  /// Waits for the watching thread to end; `onEnd` is not called after this returns.
  void stop();

 private:
  void watch();

  platform::UniqueFd signals_, lifeline_, wake_;
  std::string problem_;
  std::function<void(int)> onEnd_;
  std::thread thread_;
};

}  // namespace kerv::shell
