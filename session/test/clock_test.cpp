/*
 * Checks that ScaledClock divides a given wait into 10000 units counted from an origin, and that
 * its readings never go down.
 */
#include "scaled_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using ezu::host::ScaledClock;
using namespace std::chrono_literals;

TEST(ScaledClock, TenThousandUnitsLastTheWaitGiven) {
  const auto origin = std::chrono::steady_clock::time_point{} + 5s;
  struct Case {
    std::int64_t wait_ms;
    std::chrono::microseconds elapsed;
    std::int64_t units;
  };
  // Units are elapsed microseconds times 10 over wait_ms, with fractions dropped: 1999 us of 10000
  // ms is 1.999, so 1. Times before the origin are negative, and a year's count needs more than 32
  // bits.
  const Case cases[] = {
      {10000, 0us, 0},           {10000, 10s, 10000},     {10000, 1999us, 1},
      {1000, 1s, 10000},         {1000, 150ms, 1500},     {1, 1ms, 10000},
      {1, 1us, 10},              {30000, 30s, 10000},     {30000, 2999us, 0},
      {10000, -2s, -2000},       {10000, 24h * 365, 31536000000},
  };
  for (const auto& c : cases) {
    const ScaledClock clock(c.wait_ms, origin);
    EXPECT_EQ(clock.at(origin + c.elapsed), c.units)
        << "wait " << c.wait_ms << " ms, " << c.elapsed.count() << " us elapsed";
  }
}

TEST(ScaledClock, NeverGoesBackwards) {
  const ScaledClock clock(10000, std::chrono::steady_clock::now());
  std::int64_t last = clock.now();
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t now = clock.now();
    // Equal readings are expected, since a unit lasts 1 ms here.
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
