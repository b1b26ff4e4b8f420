#pragma once

// The floor under a load run's figures: the same clients, channel, messages
// and window over the same host connections, with no library at all. Each
// connection writes its frames itself and only reads and counts what comes
// back, telling a receipt from a copy by its type's text. What it costs per
// frame received is the least a host spends on these connections; the full
// run's cost is set against it.
#include "figures.hpp"
#include "load_run.hpp"

#include <string>

namespace ezu::load {

struct FloorResult {
  FloorFigures figures;
  std::string failure;  // why the floor run did not complete; empty if it did
};

FloorResult run_floor(const RunSettings& settings);

}  // namespace ezu::load
