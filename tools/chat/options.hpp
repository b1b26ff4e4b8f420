#pragma once

// The command line of ezu-chat.
#include "url.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ezu::chat {

struct Options {
  std::optional<host::Url> url;       // --url, ws:// or wss://
  std::string token;                  // --token
  std::string channel;                // --channel
  bool json = false;                  // --json
  bool queue = false;                 // --queue
  std::int64_t wait_ms = 10000;       // --wait-ms
  std::string ca_file;                // --ca
  std::string pair_name;              // --pair
  std::optional<host::Url> pair_url;  // --pair-url, http:// or https://
  std::int64_t backoff_min_ms = 500;  // --backoff-min-ms
  std::int64_t backoff_max_ms = 30000;// --backoff-max-ms
  std::string record_file;            // --record
  std::string replay_file;            // --replay
};

struct CommandLine {
  std::optional<Options> options;  // set when the command line is usable
  bool help = false;               // --help was asked for
  std::string error;               // why it is not usable
};

CommandLine parse_command_line(const std::vector<std::string>& arguments);

const char* usage();

}  // namespace ezu::chat
