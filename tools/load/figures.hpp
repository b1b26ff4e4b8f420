#pragma once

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

}  // namespace ezu::load
