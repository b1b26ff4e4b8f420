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
  std::string token;                  // --token, or the token variable
  std::string token_file;             // --token-file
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
  std::int64_t close_ms = 2000;       // --close-ms
};

// The environment variable that holds the token when no option gives one.
inline constexpr const char* token_variable = "EZU_CHAT_TOKEN";

struct CommandLine {
  std::optional<Options> options;  // set when the command line is usable
  bool help = false;               // --help was asked for
  std::string error;               // why it is not usable
};

// `environment_token` is the value of token_variable, if it is set.
CommandLine parse_command_line(const std::vector<std::string>& arguments,
                               const std::optional<std::string>& environment_token = std::nullopt);

const char* usage();

}  // namespace ezu::chat
