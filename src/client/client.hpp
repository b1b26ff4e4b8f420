#pragma once

#include "ezu_chat.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

enum State : std::int32_t {
  disconnected = 0,
  connecting = 1,
  ready = 2,
  joining = 3,
  joined = 4,
  failed = 5,
};

// One queued event, held in the form ezu_poll_event hands out so that polling
// moves ownership to the host instead of copying.
struct queued_event {
  std::unique_ptr<char[]> name;
  std::unique_ptr<char[]> payload;
  std::size_t payload_length = 0;
};

using pending_map = std::map<std::string, std::int64_t, std::less<>>;

struct ezu_client {
  ezu_event_fn callback = nullptr;
  void* user_data = nullptr;
  State state = disconnected;
  std::string channel;
  std::string joining_channel;
  std::int64_t deadline = 0;
  pending_map pending;
  std::deque<queued_event> events;
  std::uint64_t queued_bytes = 0;
  // The text of the event being delivered, kept between events so that its
  // capacity serves the next one.
  std::string text_buffer;

  // Re-entrancy bookkeeping: library calls on this handle in progress, whether
  // the host destroyed it from inside one of them, and whether
  // ezu_disconnected is reporting the pending table.
  int calls_in_progress = 0;
  bool destroyed = false;
  bool tearing_down = false;

  ezu_client(ezu_event_fn cb, void* data) : callback(cb), user_data(data) {}

  void emit(const char* name, const nlohmann::json& payload);
  // Delivers a payload that is already serialised.
  void emit_text(const char* name, const std::string& text);
  void set(State new_state);
  int error(const char* reason);
  void unknown();
};

// Lends a client's text buffer for the time of one delivery. While the host
// reads the text, the buffer is out of the record: an event raised from inside
// the callback serialises into a buffer of its own instead of overwriting it.
class borrowed_text {
 public:
  explicit borrowed_text(std::string& slot) noexcept : slot_(slot), text_(std::move(slot)) {}
  borrowed_text(const borrowed_text&) = delete;
  borrowed_text& operator=(const borrowed_text&) = delete;
  // A buffer grown by a rare large frame is let go rather than held for the
  // client's lifetime.
  ~borrowed_text() {
    if (text_.capacity() <= kept_capacity) slot_ = std::move(text_);
  }

  std::string& operator*() noexcept { return text_; }

 private:
  static constexpr std::size_t kept_capacity = 65536;
  std::string& slot_;
  std::string text_;
};

// Thrown in place of whatever the host's callback threw, so that it ends the
// library call instead of being taken for a failure of the library's own.
struct callback_aborted {};
