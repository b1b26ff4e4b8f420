#pragma once

// The options a game sets on a session by name, as text: ezu_session_set_option.
#include "session.hpp"

#include <cstddef>
#include <string>

namespace ezu::session {

struct Options {
  host::SessionSettings settings;
  // The proxy is the platform's: looked up again for each service reached
  // (pairing's may differ from the chat's).
  bool system_proxy = false;
  std::size_t event_limit = 8192;
  std::size_t event_bytes = std::size_t{16} << 20;
};

// What the game gets before it sets anything, for the service at `url`.
Options default_options(host::Url url);

// Applies one option. Returns why it was refused, or nothing.
std::string set_option(Options& options, const std::string& name, const std::string& value);

// Options that a started session takes at once; the others only before start.
bool applies_when_started(const std::string& name);

}  // namespace ezu::session
