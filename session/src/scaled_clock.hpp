#pragma once

// The host's clock for the library: monotonic, and scaled so that the
// library's fixed wait of 10000 units lasts as long as the user wants.
#include <chrono>
#include <cstdint>

namespace ezu::host {

class ScaledClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // 10000 units last `wait_ms` milliseconds (at least 1): 10000 gives
  // millisecond units, 1000 makes every library deadline come after 1 s.
  ScaledClock(std::int64_t wait_ms, time_point origin) : wait_ms_(wait_ms), origin_(origin) {}

  // Units elapsed from the origin to `t`, counted from whole microseconds so
  // that a short wait still gets a fine-grained clock.
  std::int64_t at(time_point t) const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(t - origin_);
    return static_cast<std::int64_t>(elapsed.count()) * 10 / wait_ms_;
  }

  std::int64_t now() const { return at(std::chrono::steady_clock::now()); }

 private:
  std::int64_t wait_ms_;
  time_point origin_;
};

}  // namespace ezu::host
