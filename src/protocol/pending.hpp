#pragma once

#include "../client/client.hpp"

#include <utility>

// Delivers the outcome of a pending message. The entry leaves the table before
// its event goes out, so nothing the callback does can settle it a second
// time. An outcome that reached the host's callback, or the queue, settles the
// message even when the callback then throws: the host has seen it, and a
// later "delivery-unknown" would contradict it. Only an event that could not
// be handed over at all (memory ran out before the callback or the enqueue)
// puts the entry back. Returns the entry so that a caller walking the table can
// resume after its key.
template <typename Deliver>
pending_map::node_type settle(ezu_client& client, pending_map::iterator entry, Deliver&& deliver) {
  pending_map::node_type settled = client.pending.extract(entry);
  try {
    std::forward<Deliver>(deliver)(settled.key());
  } catch (const callback_aborted&) {
    throw;
  } catch (...) {
    client.pending.insert(std::move(settled));
    throw;
  }
  return settled;
}
