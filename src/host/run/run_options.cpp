/*
 * Reads the options that several commands share into typed values. Each reader falls back to a
 * default when its option is absent, checks the value against its range, and throws UsageError
 * with the text the user sees when the value is out of range. The keep-days reader alone also
 * looks at KERV_KEEP_DAYS, between the option and the Retention default.
 */
#include "host/run/run_options.h"

#include "host/run/host_session.h"

#include <cstdlib>

namespace kerv::host {

int sessionOption(const Args& args) {
  if (!args.has("session")) return defaultSessionId();
  const long long session = args.integer("session", 0);
  // The range is exactly that of a 32-bit int, so the cast below loses nothing; for example,
  // --session 3000000000 is refused.
  if (session < -2147483648LL || session > 2147483647LL) throw UsageError("--session needs a 32-bit number");
  return static_cast<int>(session);
}

std::chrono::seconds hangTimeoutOption(const Args& args) {
  const long long hang = args.integer("hang-timeout", 900);
  if (hang < 0) throw UsageError("--hang-timeout must not be negative");
  return std::chrono::seconds(hang);
}

Verbosity verbosityOption(const Args& args) {
  // Giving both flags is refused before either flag is acted on.
  if (args.has("quiet") && args.has("verbose")) throw UsageError("give --quiet or --verbose, not both");
  if (args.has("quiet")) return Verbosity::Quiet;
  return args.has("verbose") ? Verbosity::Verbose : Verbosity::Normal;
}

Retention retentionOption(const Args& args) {
  Retention r;
  long long days = r.days;
  if (args.has("keep-days")) {
    days = args.integer("keep-days", r.days);
  } else if (const char* env = std::getenv("KERV_KEEP_DAYS")) {
    char* end = nullptr;
    days = std::strtoll(env, &end, 10);
    // Both an empty value and trailing text are refused: for "30x" strtoll leaves end on 'x', and
    // for "" *env is already zero.
    if (!*env || *end) throw UsageError(std::string("KERV_KEEP_DAYS needs a whole number of days, not '") + env + "'");
  }
  // The same limits hold for a value from the option and one from the environment; 0 is allowed.
  if (days < 0 || days > 100000) throw UsageError("--keep-days needs a number of days from 0 to 100000");
  r.days = static_cast<int>(days);
  return r;
}

std::chrono::seconds leaseTimeoutOption(const Args& args) {
  const long long lease = args.integer("lease-timeout", kDefaultLeaseTimeout.count());
  // The upper bound is 100 days, that is 8,640,000 seconds.
  if (lease <= 0 || lease > 100LL * 24 * 3600) throw UsageError("--lease-timeout needs a positive number of seconds");
  return std::chrono::seconds(lease);
}

}  // namespace kerv::host
