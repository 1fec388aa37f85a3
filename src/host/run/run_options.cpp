#include "host/run/run_options.h"

#include "host/run/host_session.h"

namespace kerv::host {

int sessionOption(const Args& args) {
  if (!args.has("session")) return defaultSessionId();
  const long long session = args.integer("session", 0);
  if (session < -2147483648LL || session > 2147483647LL) throw UsageError("--session needs a 32-bit number");
  return static_cast<int>(session);
}

std::chrono::seconds hangTimeoutOption(const Args& args) {
  const long long hang = args.integer("hang-timeout", 900);
  if (hang < 0) throw UsageError("--hang-timeout must not be negative");
  return std::chrono::seconds(hang);
}

std::chrono::seconds leaseTimeoutOption(const Args& args) {
  const long long lease = args.integer("lease-timeout", kDefaultLeaseTimeout.count());
  if (lease <= 0 || lease > 100LL * 24 * 3600) throw UsageError("--lease-timeout needs a positive number of seconds");
  return std::chrono::seconds(lease);
}

}  // namespace kerv::host
