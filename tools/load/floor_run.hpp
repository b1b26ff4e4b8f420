#pragma once

// The floor under a load run's figures: the same clients, channel, messages
// and window over the same WebSocket connections, with no library at all.
// Each connection writes its frames itself and only reads and counts what
// comes back, telling a receipt from a copy by its type's text. What it costs
// per frame received is the least a host spends on these connections; the
// full run's cost is set against it. Unlike the run it is the floor of, it
// uses the session library's internal transport (host::Connection), the very
// WebSocket code under every session: the public API offers no connection
// without a session and its client, which are what the floor leaves out.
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
