#pragma once

// How long a host waits before connecting again: exponential back-off with
// jitter, so that many clients dropped at once neither hammer the service nor
// come back in lockstep.
#include <chrono>
#include <optional>

namespace ezu::host {

struct BackoffSettings {
  std::chrono::milliseconds min{500};
  std::chrono::milliseconds max{30000};
};

class ReconnectPolicy {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // A connection that was ready for this long before it ended counts as a
  // success, and the next wait starts again from the minimum. A shorter one
  // (refused at once, failed, dropped right after authenticating) does not,
  // so a service that lets clients in and throws them out again still sees
  // the waits grow.
  static constexpr std::chrono::seconds stable_after{10};

  explicit ReconnectPolicy(BackoffSettings settings) : settings_(settings) {}

  // A connection attempt ended at `ended_at`; `ready_at` is when the client
  // became ready on it, if it did. `jitter` is a random number in [0, 1].
  // Returns the wait before the next attempt: the n-th consecutive wait is
  // drawn from [base/2, base] with base = min * 2^(n-1), capped at max.
  std::chrono::milliseconds after_end(std::optional<time_point> ready_at, time_point ended_at,
                                      double jitter);

 private:
  BackoffSettings settings_;
  int failures_ = 0;  // consecutive attempts that were not a success
};

}  // namespace ezu::host
