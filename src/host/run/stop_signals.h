#pragma once
// Ctrl-C, SIGTERM and SIGHUP (a closed terminal) while kerv-import drives runs: the handlers only count the
// signals; a run (or the schedule around it) looks at the count and stops
// through the protocol, so that the worker still closes its run properly.

namespace kerv::host {

/// Counts SIGINT, SIGTERM and SIGHUP (and ignores SIGPIPE) while it lives. Guards nest:
/// only the outermost one installs the handlers and starts the count at zero, so
/// a run inside the schedule sees the signals the schedule got as well.
/// Used from the main thread only.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// Signals counted since the outermost guard was made.
  static int count();
};

}  // namespace kerv::host
