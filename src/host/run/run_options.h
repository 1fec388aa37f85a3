#pragma once
// Options that run, schedule, demo and unlock share, read the same way by each.

#include "host/cli/cli.h"
#include "host/run/run_display.h"
#include "host/run/summary_files.h"

#include <chrono>

namespace kerv::host {

/// --session N: a 32-bit number; defaultSessionId() when not given.
int sessionOption(const Args& args);
/// --hang-timeout SECS: not negative (0: never); 900 when not given.
std::chrono::seconds hangTimeoutOption(const Args& args);
/// --lease-timeout SECS: positive; kDefaultLeaseTimeout when not given.
std::chrono::seconds leaseTimeoutOption(const Args& args);
/// --quiet or --verbose (not both); Normal without either.
Verbosity verbosityOption(const Args& args);
/// --keep-days N (0: kept for good), else $KERV_KEEP_DAYS, else 30 days.
Retention retentionOption(const Args& args);

/// The options above, for a command's list: session, hang-timeout, lease-timeout,
/// quiet, verbose, keep-days.
inline constexpr const char* kVerbosityHelp =
    "  --verbose              also the run's log lines, its rejections and this\n"
    "                         program's own steps\n"
    "  --quiet                errors only (on standard error)\n";
inline constexpr const char* kRetentionHelp =
    "  --keep-days N          keep the records of runs in the log folder for N days\n"
    "                         (default 30, or $KERV_KEEP_DAYS; 0: no age limit); the newest\n"
    "                         20 runs stay in any case, and at most 1000\n";

}  // namespace kerv::host
