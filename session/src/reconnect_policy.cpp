/*
 * Turns a run of failed connection attempts into a growing, jittered wait, and forgets the run
 * once a connection has stayed ready long enough.
 */
#include "reconnect_policy.hpp"

#include <algorithm>
#include <cmath>

namespace ezu::host {
namespace {

// Enough doublings to reach any maximum from a minimum of 1 ms.
constexpr int max_counted_failures = 64;

}  // namespace

std::chrono::milliseconds ReconnectPolicy::after_end(std::optional<time_point> ready_at,
                                                     time_point ended_at, double jitter) {
  if (ready_at && ended_at - *ready_at >= stable_after) failures_ = 0;
  auto base = settings_.min;
  // With the default settings, a third failure finds failures_ at 2: 500 doubles to 2000, giving
  // 1000 to 2000 ms.
  for (int i = 0; i < failures_ && base < settings_.max; ++i) base *= 2;
  base = std::min(base, settings_.max);
  failures_ = std::min(failures_ + 1, max_counted_failures);
  const auto half = base / 2;
  const auto spread = static_cast<double>((base - half).count()) * std::clamp(jitter, 0.0, 1.0);
  return half + std::chrono::milliseconds(std::llround(spread));
}

}  // namespace ezu::host
