#pragma once
// Options that run, schedule, demo and unlock share, read the same way by each.

#include "host/cli/cli.h"

#include <chrono>

namespace kerv::host {

/// --session N: a 32-bit number; defaultSessionId() when not given.
int sessionOption(const Args& args);
/// --hang-timeout SECS: not negative (0: never); 900 when not given.
std::chrono::seconds hangTimeoutOption(const Args& args);
/// --lease-timeout SECS: positive; kDefaultLeaseTimeout when not given.
std::chrono::seconds leaseTimeoutOption(const Args& args);

}  // namespace kerv::host
