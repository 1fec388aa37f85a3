#include "platform/ticks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kerv {
namespace {

TEST(Ticks, SleepAdvancesTheTickCount) {
  const std::uint32_t start = tickCount();
  sleepMs(30);
  const std::uint32_t elapsed = ticksSince(start);
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 2000u);
}

TEST(Ticks, NeverGoesBackwards) {
  std::uint32_t previous = tickCount();
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t now = tickCount();
    EXPECT_LT(now - previous, 1000u);  // unsigned: a step back would be huge
    previous = now;
  }
}

TEST(Ticks, DifferencesSurviveTheWrap) {
  // Unsigned subtraction is what makes elapsed times right across the wrap.
  const std::uint32_t before = 0xFFFFFF00u;
  const std::uint32_t after = 0x00000100u;
  EXPECT_EQ(after - before, 0x200u);
}

}  // namespace
}  // namespace kerv
