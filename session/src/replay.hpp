#pragma once

// Plays a record (see recording.hpp) against the library, offline: the same
// calls with the same arguments, so the sink sees the same events as the
// recorded session did.
#include "client.hpp"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace ezu::host {

struct ReplayOutcome {
  std::int64_t calls = 0;
  // Calls whose result differs from the recorded one: the library in use
  // does not behave as the one that was recorded.
  std::int64_t mismatches = 0;
  std::string error;  // set when the record cannot be read; replay stops there
};

// Reports each mismatch on `diagnostics` with its line number.
ReplayOutcome replay(std::istream& record, EventSink& sink, std::ostream& diagnostics);

}  // namespace ezu::host
