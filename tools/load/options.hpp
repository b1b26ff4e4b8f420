#pragma once

// The command line of ezu-load.
#include "url.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ezu::load {

// ezu_send refuses more unconfirmed messages than this.
constexpr int max_window = 32;
// An idle run's sessions, each with a socket.
constexpr int max_idle = 100000;

struct Options {
  std::optional<host::Url> url;    // --url, ws:// or wss://
  int clients = 50;                // --clients
  int messages = 200;              // --messages, per client
  std::string channel;             // --channel; empty: a fresh one for the run
  int window = 16;                 // --window, unconfirmed messages per client
  bool queue = false;              // --queue
  bool floor = false;              // --floor
  int threads = 1;                 // --threads
  int timeout_s = 300;             // --timeout-s
  std::int64_t wait_ms = 10000;    // --wait-ms
  std::string ca_file;             // --ca
  std::optional<int> service_pid;  // --service-pid
  int chaos_s = 0;                 // --chaos-s; 0: a plain run
  std::string record_file;         // --record, the service's record of a chaos run
  int idle = 0;                    // --idle: sessions that join and hold; 0: none
  int hold_s = 0;                  // --hold-s, how long idle sessions hold
};

struct CommandLine {
  std::optional<Options> options;  // set when the command line is usable
  bool help = false;               // --help was asked for
  std::string error;               // why it is not usable
};

CommandLine parse_command_line(const std::vector<std::string>& arguments);

const char* usage();

}  // namespace ezu::load
