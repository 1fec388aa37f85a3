#include "host/run/stop_signals.h"

#include "db/client.h"

#include <signal.h>

#include <atomic>

namespace kerv::host {

namespace {

std::atomic<int> gSignals{0};
int gDepth = 0;
struct sigaction gOldInt {}, gOldTerm {}, gOldHup {}, gOldPipe {};

extern "C" void countSignal(int) { gSignals.fetch_add(1); }

}  // namespace

StopSignals::StopSignals() {
  if (gDepth++ > 0) return;
  gSignals = 0;
  // The run is stopped through the protocol and closed with the CRM connections of this process.
  db::refuseShutdownOnSignals(true);
  struct sigaction sa {};
  sa.sa_handler = countSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, &gOldInt);
  ::sigaction(SIGTERM, &sa, &gOldTerm);
  // A closed terminal: the run is stopped through the protocol, as for Ctrl-C.
  ::sigaction(SIGHUP, &sa, &gOldHup);
  // Output into a pipe that closed (`| head`) must not end the host in the middle of the protocol.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &gOldPipe);
}

StopSignals::~StopSignals() {
  if (--gDepth > 0) return;
  db::refuseShutdownOnSignals(false);
  ::sigaction(SIGINT, &gOldInt, nullptr);
  ::sigaction(SIGTERM, &gOldTerm, nullptr);
  ::sigaction(SIGHUP, &gOldHup, nullptr);
  ::sigaction(SIGPIPE, &gOldPipe, nullptr);
}

int StopSignals::count() { return gSignals.load(); }

}  // namespace kerv::host
