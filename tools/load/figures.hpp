#pragma once

#include <cstdint>
#include <optional>

namespace ezu::load {

// Times of a load run, in seconds. The sending phase runs from the first
// message sent to the end of the run; the CPU times are those spent during it.
struct Figures {
  double join_s = 0;  // from the start to every client joined
  double wall_s = 0;  // the sending phase
  double cpu_s = 0;   // this process
  std::optional<double> service_cpu_s;
};

// The same for the floor run, with the frames (receipts and copies) received
// during its sending phase.
struct FloorFigures {
  double wall_s = 0;
  double cpu_s = 0;
  std::int64_t frames = 0;
};

}  // namespace ezu::load
