#pragma once

// One pass of a driver's game loop: every event waiting in every session,
// handed out on the calling thread as a game's frame would take them.
#include "ezu_chat_session.hpp"

#include <cstddef>
#include <vector>

namespace ezu::load {

// `held[i].session` points to an ezu::session; `on_event(i, event)` runs for
// each event, and may call that session (send) before the next poll. True
// when any event came.
template <class Held, class OnEvent>
bool poll_all(std::vector<Held>& held, OnEvent&& on_event) {
  bool any = false;
  for (std::size_t i = 0; i < held.size(); ++i) {
    while (const auto event = held[i].session->poll()) {
      any = true;
      on_event(i, *event);
    }
  }
  return any;
}

}  // namespace ezu::load
