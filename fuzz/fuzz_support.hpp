#pragma once

// Checks shared by the fuzzers: a violated property aborts, which libFuzzer
// reports as a crash together with the input that caused it.

#include "ezu_chat.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                        \
  do {                                                                               \
    if (!(condition)) fuzz_failure(__FILE__, __LINE__, #condition);                  \
  } while (false)

[[noreturn]] inline void fuzz_failure(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
  std::abort();
}

inline bool is_event_name(std::string_view name) {
  for (const char* known :
       {"state", "error", "send", "close", "ready", "history", "delivered", "rejected", "message",
        "edit", "delete", "presence", "enter", "exit", "delivery-unknown", "disconnected"}) {
    if (name == known) return true;
  }
  return false;
}

// Every payload must be an object that a strict parser accepts as it stands.
inline nlohmann::json checked_payload(const char* name, const char* payload) {
  FUZZ_CHECK(name != nullptr && payload != nullptr);
  FUZZ_CHECK(is_event_name(name));
  nlohmann::json value = nlohmann::json::parse(payload, nullptr, false, false);
  FUZZ_CHECK(!value.is_discarded());
  FUZZ_CHECK(value.is_object());
  return value;
}

inline bool is_state(int state) { return state >= EZU_STATE_DISCONNECTED && state <= EZU_STATE_FAILED; }

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF, no stray or missing continuation bytes.
inline bool is_well_formed_utf8(std::string_view text) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    if (byte(i + 1) < low || byte(i + 1) > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

// A library string compared with the text it should hold; an embedded NUL
// ends what a C reader sees, so only that much can be compared.
inline bool holds_text(const char* library_text, const std::string& expected) {
  const std::string visible = expected.substr(0, expected.find('\0'));
  return library_text != nullptr && visible == library_text;
}
