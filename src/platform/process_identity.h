#pragma once
// Telling a process apart from a later one that was given the same id: a pid
// names a process only together with its start time (in clock ticks since boot)
// and the boot it belongs to; a pid namespace keeps its own numbering.

#include <optional>
#include <string>

namespace kerv::platform {

/// This machine's host name.
std::string hostName();
/// The kernel's id of the current boot; empty when it cannot be read.
std::string bootId();
/// The pid namespace this process lives in ("pid:[4026531836]"); empty when unknown.
std::string pidNamespace();
/// The start time of process `pid` in clock ticks since boot; nothing when there is no such
/// process, or when it has ended and waits only to be reaped (a zombie holds nothing any more).
std::optional<unsigned long long> processStartTicks(long pid);

}  // namespace kerv::platform
