#pragma once
// Millisecond tick counts for timings and pauses.

#include <cstdint>

namespace kerv {

/// Milliseconds of a monotonic clock, as 32 bits: wraps to 0 about every
/// 49.7 days, so take differences with unsigned arithmetic (see ticksSince).
std::uint32_t tickCount();

/// Milliseconds from `start` (an earlier tickCount) to now, correct across one wrap.
inline std::uint32_t ticksSince(std::uint32_t start) { return tickCount() - start; }

/// Blocks the calling thread for at least `ms` milliseconds.
void sleepMs(std::uint32_t ms);

}  // namespace kerv
