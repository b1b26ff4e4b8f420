/*
 * Checks the waits that ReconnectPolicy gives between attempts: doubling up to a maximum, spread
 * by jitter, and starting over after a connection that stayed ready long enough. Times are passed
 * in, so nothing sleeps. A policy remembers its failures, so the order of calls within a test
 * matters.
 */
#include "reconnect_policy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using ezu::host::BackoffSettings;
using ezu::host::ReconnectPolicy;
using std::chrono::milliseconds;
using std::chrono::seconds;

const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

// The waits after `count` attempts in a row that never became ready.
std::vector<milliseconds> failures(ReconnectPolicy& policy, int count, double jitter) {
  std::vector<milliseconds> waits;
  waits.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) waits.push_back(policy.after_end(std::nullopt, start, jitter));
  return waits;
}

TEST(Backoff, DoublesFromTheMinimumToTheMaximumWithinTheJitterBounds) {
  // Doubling 16000 would give 32000, which the default maximum cuts to 30000.
  const std::vector<milliseconds> bases{milliseconds(500),   milliseconds(1000),
                                        milliseconds(2000),  milliseconds(4000),
                                        milliseconds(8000),  milliseconds(16000),
                                        milliseconds(30000), milliseconds(30000)};
  // One policy for each jitter, because every call moves a policy on. Jitter 0 gives half the base
  // and 1 the whole, so the first wait lies between 250 and 500 ms.
  ReconnectPolicy lowest(BackoffSettings{});
  ReconnectPolicy highest(BackoffSettings{});
  const auto low = failures(lowest, 8, 0.0);
  const auto high = failures(highest, 8, 1.0);
  for (std::size_t i = 0; i < bases.size(); ++i) {
    EXPECT_EQ(low[i], bases[i] / 2) << "attempt " << i;
    EXPECT_EQ(high[i], bases[i]) << "attempt " << i;
  }
}

TEST(Backoff, JitterOutsideItsRangeStaysWithinTheBounds) {
  ReconnectPolicy below(BackoffSettings{milliseconds(100), milliseconds(1000)});
  ReconnectPolicy above(BackoffSettings{milliseconds(100), milliseconds(1000)});
  // Jitter is held to 0 to 1, so -3 acts as 0 and 7 as 1.
  EXPECT_EQ(below.after_end(std::nullopt, start, -3.0), milliseconds(50));
  EXPECT_EQ(above.after_end(std::nullopt, start, 7.0), milliseconds(100));
}

TEST(Backoff, ManyFailuresStayAtTheMaximumWithoutOverflow) {
  // Doubling from 1 ms passes this maximum at 2^27; unchecked, 200 failures would go far beyond 64
  // bits.
  ReconnectPolicy policy(BackoffSettings{milliseconds(1), milliseconds(86400000)});
  const auto waits = failures(policy, 200, 1.0);
  EXPECT_EQ(waits.back(), milliseconds(86400000));
}

TEST(Backoff, OnlyAConnectionReadyForAWhileStartsOverFromTheMinimum) {
  ReconnectPolicy policy(BackoffSettings{});
  (void)failures(policy, 3, 1.0);  // next would be 4000
  const auto ready = start;
  // Ready, then dropped just short of the stable time: still counts as a failure.
  EXPECT_EQ(policy.after_end(ready, ready + ReconnectPolicy::stable_after - milliseconds(1), 1.0),
            milliseconds(4000));
  // Ready for the stable time: the next wait is the first one again.
  EXPECT_EQ(policy.after_end(ready, ready + ReconnectPolicy::stable_after, 1.0),
            milliseconds(500));
  // The 500 ms wait after the reset counts as the first, so this failure doubles it.
  EXPECT_EQ(policy.after_end(std::nullopt, start, 1.0), milliseconds(1000));
}

}  // namespace
