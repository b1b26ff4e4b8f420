#pragma once

// A load run: many clients in one process, each a host session on its own
// connection to one chat service, all in one channel. Once every client has
// joined, each sends its messages keeping at most `window` unconfirmed, and
// the run ends when every message has its outcome and every other client has
// received it, or when time runs out.
#include "chaos_check.hpp"
#include "figures.hpp"
#include "recording.hpp"
#include "tally.hpp"
#include "tls.hpp"
#include "url.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ezu::load {

struct RunSettings {
  host::Url url;
  ezu::host::TlsContext tls;  // for wss://
  int clients = 2;
  int messages = 1;
  int window = 1;
  std::string channel;
  host::Delivery mode = host::Delivery::callback;
  int threads = 1;
  std::chrono::seconds timeout{60};
  std::int64_t wait_ms = 10000;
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

// Throws std::runtime_error when a client's handler failed unexpectedly.
RunResult run_load(const RunSettings& settings);

}  // namespace ezu::load
