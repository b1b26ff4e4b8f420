#pragma once

#include "../client/client.hpp"

#include <utility>

// Delivers the outcome of a pending message. The entry leaves the table before
// its event goes out, so nothing the callback does can settle it a second
// time; if delivery fails, the host never took the outcome and the entry goes
// back. Returns the entry so that a caller walking the table can resume after
// its key.
template <typename Deliver>
pending_map::node_type settle(ezu_client& client, pending_map::iterator entry, Deliver&& deliver) {
  pending_map::node_type settled = client.pending.extract(entry);
  try {
    std::forward<Deliver>(deliver)(settled.key());
  } catch (...) {
    client.pending.insert(std::move(settled));
    throw;
  }
  return settled;
}
