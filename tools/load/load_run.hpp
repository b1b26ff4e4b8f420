#pragma once

// A load run: many clients in one process, each a session of the session
// library on its own connection to one chat service, all in one channel.
// Once every client has joined, each sends its messages keeping at most
// `window` unconfirmed, and the run ends when every message has its outcome
// and every other client has received it, or when time runs out. Uses only
// the library's public C++ API, as a game would: the sessions share one
// network, and the calling thread is the game's, polling them all.
#include "chaos_check.hpp"
#include "figures.hpp"
#include "tally.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ezu::load {

struct RunSettings {
  std::string url;      // ws:// or wss://
  std::string ca_file;  // wss://: trust only these certificate authorities
  int clients = 2;
  int messages = 1;
  int window = 1;
  std::string channel;
  bool queue = false;  // the library's events from its queue, not by callback
  int threads = 1;     // of the network the sessions share
  std::chrono::seconds timeout{60};
  std::int64_t wait_ms = 10000;  // how long the library's waits (10000 units) last
  std::optional<int> service_pid;
  // A chaos run: for this long the clients send at an even pace while they
  // are in the channel, then each sends one last message once all are back.
  std::chrono::seconds chaos{0};
};

struct RunResult {
  std::vector<ClientTally> tallies;
  std::vector<Timeline> timelines;  // chaos runs
  Figures figures;
  std::string failure;  // why the run ended before it was complete; empty if it did not
};

// Throws ezu::session_error when a session refuses the settings (a CA file
// that cannot be read), std::runtime_error when one cannot start.
RunResult run_load(const RunSettings& settings);

}  // namespace ezu::load
