#pragma once

// What the pairing service answered to one request, read from the status and
// body of its response: no I/O, so that it can be tested on any bytes.
#include <optional>
#include <string>

namespace ezu::host {

struct PairingAnswer {
  // The member asked for, when the answer is a 200 holding it as non-empty text.
  std::optional<std::string> value;
  // "HTTP <status>", then ": " and the answer's "error" member or the start
  // of its body, when the status is not 200; at most about 200 bytes, with
  // control characters shown as "?" so that a peer cannot drive the terminal.
  std::string refusal;
};

PairingAnswer read_pairing_answer(unsigned status, const std::string& body, const char* key);

}  // namespace ezu::host
