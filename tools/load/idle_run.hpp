#pragma once

// An idle run: many sessions of the session library, on one shared network,
// join one channel and hold it without chatting, so that the memory each
// costs can be read from the process's resident size. Uses only the
// library's public C++ API, as a game would.
#include <chrono>
#include <string>

namespace ezu::load {

struct IdleSettings {
  std::string url;
  std::string ca_file;  // wss://: trust only these certificate authorities
  std::string channel;
  int sessions = 1;
  int threads = 1;  // of the shared network
  std::chrono::seconds hold{0};  // held this long once all are joined
  std::chrono::seconds timeout{60};
};

struct IdleResult {
  long long rss_before_kb = 0;  // with the network started, before any session
  long long rss_joined_kb = 0;  // every session joined, after the hold
  double join_s = 0;            // from the first session created to the last joined
  int joined = 0;
  int reconnects = 0;  // "reconnecting" events seen before the measure
  std::string failure;  // why not every session joined; empty if they did
};

IdleResult run_idle(const IdleSettings& settings);

// "idle_sessions=N ... bytes_per_session=..." for scripts to parse.
std::string idle_line(const IdleSettings& settings, const IdleResult& result);

}  // namespace ezu::load
