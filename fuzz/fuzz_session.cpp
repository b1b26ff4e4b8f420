// A stateful fuzzer: the input is decoded, front to back, into a sequence of
// calls on one or two clients, and the properties every host relies on are
// checked after each call and on every event:
// - ezu_state is always 0..5, and a "state" event reports the state that the
//   client is in when the event is seen;
// - every event has a documented name and a payload that is a JSON object
//   which a strict parser accepts;
// - the queue never holds more than 1024 events, nor more than 8388608 payload
//   bytes besides the overflow "close" event, which only ever comes first;
// - at most 32 messages await confirmation, a 33rd is refused with "Wait for
//   pending message confirmations.", and every accepted message gets at most
//   one outcome ("delivered", "rejected" or "delivery-unknown");
// - no call crashes, leaks or lets an exception out (the sanitizers check).
//
// Callbacks decide from the input whether to call back into the same handle
// (a receipt, a tick, a disconnect, a send, a join, a frame, even ezu_destroy)
// or to throw.
//
// Input layout: byte 0 holds the modes of the two clients (bits 0 and 1) and
// allows frames of up to 1 MiB (bit 7); then each call is
// one byte (bit 0: which client, the rest: which call) followed by the bytes
// its arguments consume. In callback mode each event consumes one more byte
// that picks what the callback does. A missing byte reads as 0.

#include "fuzz_support.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

constexpr std::size_t pending_limit = 32;
constexpr std::size_t event_limit = 1024;
constexpr std::uint64_t byte_limit = 8388608;
constexpr std::size_t frame_size_limit = 1048576;
constexpr int max_callback_depth = 3;
constexpr int max_calls = 96;
constexpr int max_padded_frames = 9;
constexpr const char* overflow_payload = R"({"error":"Event queue exceeded its limit."})";
constexpr const char* pending_full = "Wait for pending message confirmations.";

class reader {
 public:
  reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool exhausted() const { return position_ >= size_; }

  std::uint8_t byte() { return exhausted() ? 0 : data_[position_++]; }

  std::size_t below(std::size_t bound) { return byte() % bound; }

  std::uint16_t word() {
    const auto high = byte();
    return static_cast<std::uint16_t>(high << 8 | byte());
  }

  std::int64_t integer() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    return static_cast<std::int64_t>(value);
  }

  std::string text(std::size_t limit) {
    const std::size_t length = std::min<std::size_t>(byte(), limit);
    std::string result;
    for (std::size_t i = 0; i < length; ++i) result.push_back(static_cast<char>(byte()));
    return result;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

struct tracked_client {
  reader* input = nullptr;
  ezu_client* handle = nullptr;
  bool callback_mode = false;
  std::int64_t now = 0;
  std::uint32_t next_id = 0;
  std::string channel;  // the id of the last join that the client accepted

  // What the events have told about pending messages. The model is exact
  // unless events were lost (queue overflow, or ezu_disconnected discarding
  // events that were not polled); ezu_disconnected makes it exact again.
  std::set<std::string> pending;
  bool exact = true;
  std::map<std::string, int> accepted;
  std::map<std::string, int> outcomes;

  // Queue mode: the state as of the last polled event, and whether events
  // may be waiting in the queue.
  int polled_state = EZU_STATE_DISCONNECTED;
  bool undrained = false;

  // Callback mode, per call made by the fuzzer (nested calls included).
  int depth = 0;
  bool destroyed = false;
  bool threw = false;
  int nested_calls = 0;
  std::optional<int> last_state;
  std::vector<std::pair<std::string, json>> events;
};

std::string client_id(std::uint32_t serial) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", serial, serial);
  return id;
}

std::string fresh_id(tracked_client& client) { return client_id(0x10000000u + client.next_id++); }

std::string some_pending_id(tracked_client& client) {
  if (client.pending.empty()) return client_id(0);
  auto entry = client.pending.begin();
  std::advance(entry, static_cast<long>(client.input->below(client.pending.size())));
  return *entry;
}

std::string dumped(const json& frame) {
  return frame.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string nested(int levels, const std::string& inner) {
  return std::string(static_cast<std::size_t>(levels), '[') + inner +
         std::string(static_cast<std::size_t>(levels), ']');
}

// A frame from the table of the service's frames, or raw bytes.
std::optional<std::string> frame_for(tracked_client& client) {
  reader& in = *client.input;
  const std::string channel = in.below(4) == 0 ? "other" : client.channel;
  const std::uint8_t variant = in.byte();
  switch (in.below(20)) {
    case 0:
      return R"({"chatEncryption":"cloud","type":"ready"})";
    case 1: {
      static const std::array<const char*, 4> frames = {
          R"({"type":"ready"})", R"({"chatEncryption":"Cloud","type":"ready"})",
          R"({"chatEncryption":"","type":"ready"})", R"({"chatEncryption":"e2e","type":"ready"})"};
      return frames[variant % frames.size()];
    }
    case 2: {
      static const std::array<const char*, 8> messages = {
          "[]", "null", R"("x")", "[1,2]", R"([{"text":"a"}])", R"({"a":{"b":1}})", R"({"enc":1})",
          "[[{\"enc\":1}]]"};
      if (variant % 9 == 8) return dumped({{"channelId", channel}, {"type", "history"}});
      return R"({"channelId":)" + dumped(channel) + R"(,"messages":)" + messages[variant % 8] +
             R"(,"type":"history"})";
    }
    case 3: {
      static const std::array<const char*, 3> messages = {
          R"([{"enc":null}])", R"({"a":{"enc":"x"}})", R"([{"x":1},{"enc":{}}])"};
      return R"({"channelId":)" + dumped(channel) + R"(,"messages":)" +
             messages[variant % messages.size()] + R"(,"type":"history"})";
    }
    case 4:
    case 5: {
      const std::string id = variant % 4 == 0 ? fresh_id(client) : some_pending_id(client);
      return dumped({{"channelId", channel},
                     {"clientId", id},
                     {"type", variant % 2 == 0 ? "message-accepted" : "message-rejected"}});
    }
    case 6:
      return dumped({{"channelId", channel}, {"message", "denied"}, {"type", "error"}});
    case 7:
    case 8: {
      json frame = {{"channelId", channel}, {"text", "hi"}, {"type", variant % 2 ? "msg" : "edit"}};
      if (variant & 2) frame["enc"] = variant & 4 ? json("x") : json(nullptr);
      return dumped(frame);
    }
    case 9: {
      static const std::array<const char*, 4> types = {"delete", "presence", "enter", "exit"};
      json frame = {{"channelId", channel}, {"type", types[variant % types.size()]}};
      if (variant & 4) frame["enc"] = 1;
      return dumped(frame);
    }
    case 10: {
      static const std::array<const char*, 6> frames = {
          R"({"type":5})", R"({"channelId":5,"type":"msg"})",
          R"({"clientId":null,"type":"message-accepted"})", R"({"chatEncryption":1,"type":"ready"})",
          R"({"channelId":null,"type":"history"})", R"({"channelId":1,"type":"message-rejected"})"};
      return frames[variant % frames.size()];
    }
    case 11: {
      static const std::array<const char*, 7> frames = {"[]", "1", R"("s")", "null", "true", "", " "};
      return frames[variant % frames.size()];
    }
    case 12:
      return std::nullopt;
    case 13: {
      const int levels = 30 + variant % 6;
      const std::string inner = variant & 8 ? "" : "1";
      return R"({"channelId":)" + dumped(channel) + R"(,"type":"msg","x":)" + nested(levels, inner) +
             "}";
    }
    case 14:
      return dumped({{"channelId", channel}, {"type", variant % 2 ? "message" : "unknown"}});
    case 15:
      return R"({"type":"msg","type":"ready","chatEncryption":"cloud"})";
    default:
      return in.text(255);
  }
}

void check_outcome(tracked_client& client, const json& payload) {
  const std::string id = payload.at("clientId").get<std::string>();
  FUZZ_CHECK(++client.outcomes[id] <= client.accepted[id]);
  if (client.exact) FUZZ_CHECK(client.pending.erase(id) == 1);
}

void check_accepted(tracked_client& client, const json& frame) {
  const std::string id = frame.at("clientId").get<std::string>();
  if (client.exact) {
    FUZZ_CHECK(client.pending.insert(id).second);
    FUZZ_CHECK(client.pending.size() <= pending_limit);
  }
}

bool is_outcome(const std::string& name) {
  return name == "delivered" || name == "rejected" || name == "delivery-unknown";
}

bool is_message_frame(const std::string& name, const json& payload) {
  return name == "send" && payload.value("type", "") == "msg";
}

void act_in_callback(tracked_client& client);

void on_event(void* user_data, const char* name_text, const char* payload_text) {
  auto& client = *static_cast<tracked_client*>(user_data);
  FUZZ_CHECK(!client.destroyed);
  const json payload = checked_payload(name_text, payload_text);
  const std::string name = name_text;
  client.events.emplace_back(name, payload);

  if (name == "state") {
    const int state = payload.at("state").get<int>();
    FUZZ_CHECK(is_state(state));
    FUZZ_CHECK(state == ezu_state(client.handle));
    client.last_state = state;
  }
  if (is_message_frame(name, payload)) {
    ++client.accepted[payload.at("clientId").get<std::string>()];
    check_accepted(client, payload);
  }
  // An outcome that reached the callback settles its message, whether or not
  // the callback then throws.
  if (is_outcome(name)) check_outcome(client, payload);

  reader& in = *client.input;
  // A throwing callback makes no nested call, so that the model need not
  // guess what the interrupted call undoes.
  if (client.depth < max_callback_depth && in.below(16) == 0) {
    client.threw = true;
    if (in.byte() % 2) throw std::runtime_error("host failure");
    throw 7;
  }
  if (client.depth < max_callback_depth) act_in_callback(client);
}

std::string token_for(reader& in) {
  switch (in.below(6)) {
    case 0: return "";
    case 1: return std::string(1000, 't');
    case 2: return std::string(1001, 't');
    case 3: return in.text(255);
    default: return "token";
  }
}

std::string channel_for(reader& in) {
  switch (in.below(8)) {
    case 0: return "";
    case 1: return std::string(100, 'c');
    case 2: return std::string(101, 'c');
    case 3: return in.text(120);
    case 4: return "c\"2";
    case 5: return "c2";
    default: return "c1";
  }
}

// Message texts; the first four are accepted in a channel.
std::string text_for(reader& in, bool& valid) {
  const std::size_t choice = in.below(13);
  valid = choice < 4;
  switch (choice) {
    case 0: return "hello";
    case 1: return " /not a command";
    case 2: {
      std::string text;
      for (int i = 0; i < 2000; ++i) text += "\xC3\xA9";
      return text;
    }
    case 3: {
      std::string text;
      for (int i = 0; i < 1000; ++i) text += "\xF0\x9F\x98\x80";
      return text;
    }
    case 4: return "";
    case 5: return " \t\r\n";
    case 6: return "/help";
    case 7: return "\xF0";
    case 8: return "\xC0\xAF";
    case 9: return "\xED\xA0\x80";
    case 10: return std::string(8001, 'x');
    case 11: return "a" + std::string(7999, '\x80');
    default: return in.text(255);
  }
}

std::string id_for(tracked_client& client, bool& fresh) {
  reader& in = *client.input;
  fresh = false;
  switch (in.below(8)) {
    case 0: return some_pending_id(client);
    case 1: {
      std::string id = some_pending_id(client);
      for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return id;
    }
    case 2: return "not-a-uuid";
    case 3: return client_id(0).substr(1);
    case 4: return in.text(40);
    default: fresh = true; return fresh_id(client);
  }
}

std::int64_t time_after(tracked_client& client) {
  reader& in = *client.input;
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::int64_t now = client.now;
  const auto step = [&](std::int64_t delta) {
    return delta > 0 ? (now > max - delta ? max : now + delta)
                     : (now < min - delta ? min : now + delta);
  };
  switch (in.below(10)) {
    case 0: return now;
    case 1: return step(1);
    case 2: return step(9999);
    case 3: return step(10000);
    case 4: return step(in.word());
    case 5: return step(-1);
    case 6: return step(-20000);
    case 7: return max - static_cast<std::int64_t>(in.below(4) * 5000);
    case 8: return min;
    default: return in.integer();
  }
}

void act_in_callback(tracked_client& client) {
  reader& in = *client.input;
  const std::size_t action = in.below(24);
  if (action >= 8) return;
  ++client.depth;
  ++client.nested_calls;
  switch (action) {
    case 0: {
      const json receipt = {{"clientId", some_pending_id(client)},
                            {"type", in.byte() % 2 ? "message-accepted" : "message-rejected"}};
      ezu_receive(client.handle, dumped(receipt).c_str());
      break;
    }
    case 1:
      client.now = time_after(client);
      ezu_tick(client.handle, client.now);
      break;
    case 2:
      ezu_disconnected(client.handle);
      break;
    case 3:
      ezu_send(client.handle, "nested", fresh_id(client).c_str(), client.now);
      break;
    case 4:
      ezu_destroy(client.handle);
      client.destroyed = true;
      break;
    case 5: {
      const std::string channel = channel_for(in);
      if (ezu_join(client.handle, channel.c_str(), client.now) == 1) client.channel = channel;
      break;
    }
    case 6: {
      const auto frame = frame_for(client);
      ezu_receive(client.handle, frame ? frame->c_str() : nullptr);
      break;
    }
    default:
      ezu_connected(client.handle, token_for(in).c_str(), client.now);
      break;
  }
  --client.depth;
}

// Queue mode: one polled event.
void take_polled(tracked_client& client, const char* name_text, const char* payload_text) {
  const json payload = checked_payload(name_text, payload_text);
  const std::string name = name_text;
  if (name == "close" && std::string_view(payload_text) == overflow_payload) {
    client.polled_state = EZU_STATE_FAILED;
    client.exact = false;
  }
  if (name == "state") {
    client.polled_state = payload.at("state").get<int>();
    FUZZ_CHECK(is_state(client.polled_state));
  }
  if (is_message_frame(name, payload)) check_accepted(client, payload);
  if (is_outcome(name)) check_outcome(client, payload);
}

struct polled {
  std::string name;
  std::string payload;
};

// Queue mode: polls every queued event; they were all in the queue together.
std::vector<polled> drain(tracked_client& client) {
  std::vector<polled> taken;
  std::uint64_t bytes = 0;
  char* name = nullptr;
  char* payload = nullptr;
  while (ezu_poll_event(client.handle, &name, &payload) == 1) {
    taken.push_back({name, payload});
    ezu_string_free(name);
    ezu_string_free(payload);
    const polled& event = taken.back();
    const bool overflow = event.name == "close" && event.payload == overflow_payload;
    FUZZ_CHECK(!overflow || taken.size() == 1);
    if (!overflow) bytes += event.payload.size();
    take_polled(client, event.name.c_str(), event.payload.c_str());
  }
  FUZZ_CHECK(taken.size() <= event_limit);
  FUZZ_CHECK(bytes <= byte_limit);
  FUZZ_CHECK(client.polled_state == ezu_state(client.handle));
  client.undrained = false;
  if (client.exact) FUZZ_CHECK(client.pending.size() <= pending_limit);
  return taken;
}

void poll_some(tracked_client& client) {
  const std::size_t count = client.input->below(8);
  char* name = nullptr;
  char* payload = nullptr;
  for (std::size_t i = 0; i < count && ezu_poll_event(client.handle, &name, &payload) == 1; ++i) {
    take_polled(client, name, payload);
    ezu_string_free(name);
    ezu_string_free(payload);
  }
  FUZZ_CHECK(ezu_poll_event(client.handle, nullptr, &payload) == 0);
  FUZZ_CHECK(ezu_poll_event(client.handle, &name, nullptr) == 0);
}

void create(tracked_client& client, bool callback_mode) {
  reader* input = client.input;
  const std::int64_t now = client.now;
  client = tracked_client{};
  client.input = input;
  client.now = now;
  client.callback_mode = callback_mode;
  client.handle = ezu_create(callback_mode ? on_event : nullptr, &client);
  FUZZ_CHECK(client.handle != nullptr);
  FUZZ_CHECK(ezu_state(client.handle) == EZU_STATE_DISCONNECTED);
}

// A padded frame that comes back as a payload as large as the frame. Frames
// of up to 1 MiB, which fill the queue's byte limit, cost time, so they need
// the heavy bit of the input's first byte; otherwise frames stay under 4 KiB.
std::string padded_frame(tracked_client& client, bool heavy) {
  const std::size_t word = client.input->word();
  const std::size_t length = std::min<std::size_t>(heavy ? word * 16 : word / 16, frame_size_limit);
  json frame = {{"channelId", client.channel}, {"type", "error"}};
  std::string text = dumped(frame);
  const std::string pad_start = R"(,"pad":")";
  const std::size_t room = length > text.size() + pad_start.size() + 1
                               ? length - text.size() - pad_start.size() - 1
                               : 0;
  text.pop_back();
  return text + pad_start + std::string(room, 'p') + "\"}";
}

class session {
 public:
  session(const std::uint8_t* data, std::size_t size) : input_(data, size) {
    const std::uint8_t modes = input_.byte();
    heavy_ = (modes & 0x80) != 0;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      clients_[i].input = &input_;
      create(clients_[i], (modes >> i & 1) != 0);
    }
  }

  session(const session&) = delete;
  session& operator=(const session&) = delete;

  ~session() {
    for (auto& client : clients_) ezu_destroy(client.handle);
  }

  void run() {
    for (int call = 0; call < max_calls && !input_.exhausted(); ++call) {
      const std::uint8_t op = input_.byte();
      step(clients_[op & 1], op >> 1);
    }
  }

 private:
  void step(tracked_client& client, int op) {
    const int before = ezu_state(client.handle);
    client.events.clear();
    client.last_state.reset();
    client.threw = false;
    client.nested_calls = 0;
    std::optional<std::string> expected_error;
    bool disconnecting = false;

    switch (op % 12) {
      case 0:
        ezu_connected(client.handle, token_for(input_).c_str(), client.now);
        break;
      case 1: {
        const std::string channel = channel_for(input_);
        if (ezu_join(client.handle, channel.c_str(), client.now) == 1) client.channel = channel;
        break;
      }
      case 2:
        expected_error = send(client, before);
        break;
      case 3: {
        const auto frame = frame_for(client);
        FUZZ_CHECK(ezu_receive(client.handle, frame ? frame->c_str() : nullptr) <= 1);
        break;
      }
      case 4:
        client.now = time_after(client);
        ezu_tick(client.handle, client.now);
        break;
      case 5:
        disconnecting = true;
        ezu_disconnected(client.handle);
        break;
      case 6:
        if (client.callback_mode) {
          char* name = nullptr;
          char* payload = nullptr;
          FUZZ_CHECK(ezu_poll_event(client.handle, &name, &payload) == 0);
        } else {
          poll_some(client);
        }
        break;
      case 7:
        ezu_destroy(client.handle);
        create(client, input_.byte() % 2 != 0);
        return;
      case 8: {
        // Refusals in a row, enough to fill the queue's event limit.
        const std::size_t count = 1 + input_.word() % 1100;
        for (std::size_t i = 0; i < count && !client.destroyed; ++i)
          ezu_join(client.handle, "", client.now);
        break;
      }
      case 9:
        if (padded_frames_++ < max_padded_frames)
          ezu_receive(client.handle, padded_frame(client, heavy_).c_str());
        break;
      case 10:
        FUZZ_CHECK(ezu_connected(client.handle, nullptr, client.now) == 0);
        FUZZ_CHECK(ezu_join(client.handle, nullptr, client.now) == 0);
        FUZZ_CHECK(ezu_send(client.handle, nullptr, client_id(1).c_str(), client.now) == 0);
        FUZZ_CHECK(ezu_send(client.handle, "hi", nullptr, client.now) == 0);
        FUZZ_CHECK(client.events.empty());
        break;
      default:
        FUZZ_CHECK(ezu_state(nullptr) == 0);
        ezu_tick(nullptr, client.now);
        ezu_disconnected(nullptr);
        ezu_destroy(nullptr);
        FUZZ_CHECK(ezu_receive(nullptr, "{}") == 0);
        break;
    }

    if (client.destroyed) {
      // The handle was released when the outermost call returned.
      client.handle = nullptr;
      create(client, client.callback_mode);
      return;
    }
    const int after = ezu_state(client.handle);
    FUZZ_CHECK(is_state(after));
    if (client.callback_mode) {
      check_callback_call(client, before, after, disconnecting, expected_error);
    } else {
      check_queue_call(client, disconnecting);
    }
  }

  // Sends, and says which refusal must come first when the outcome is certain.
  std::optional<std::string> send(tracked_client& client, int before) {
    bool valid_text = false;
    const std::string text = text_for(input_, valid_text);
    bool fresh = false;
    const std::string id = id_for(client, fresh);
    const bool certain = before == EZU_STATE_JOINED && valid_text && fresh && client.exact &&
                         (client.callback_mode || !client.undrained);
    const bool full = client.pending.size() >= pending_limit;
    const int result = ezu_send(client.handle, text.c_str(), id.c_str(), client.now);
    if (result == 1 && !client.callback_mode) {
      ++client.accepted[id];
      client.undrained = true;
    }
    if (!certain) return std::nullopt;
    if (full) {
      FUZZ_CHECK(result == 0);
      return pending_full;
    }
    FUZZ_CHECK(result == 1 || client.threw);
    return std::nullopt;
  }

  static void check_callback_call(tracked_client& client, int before, int after,
                                  bool disconnecting,
                                  const std::optional<std::string>& expected_error) {
    // Every change of state is announced, so the last announcement is the
    // state the call leaves behind.
    FUZZ_CHECK(after == client.last_state.value_or(before));
    if (expected_error) {
      FUZZ_CHECK(!client.events.empty());
      FUZZ_CHECK(client.events.front().first == "error");
      FUZZ_CHECK(client.events.front().second.at("error") == *expected_error);
    }
    if (disconnecting && !client.threw && client.nested_calls == 0) {
      FUZZ_CHECK(client.pending.empty());
      FUZZ_CHECK(after == EZU_STATE_DISCONNECTED);
    }
  }

  void check_queue_call(tracked_client& client, bool disconnecting) {
    if (disconnecting) {
      // The queue held only what ezu_disconnected raised: a report for each
      // pending message, then "state" 0 and "disconnected".
      const bool was_exact = client.exact && !client.undrained;
      if (client.undrained) client.exact = false;
      const auto taken = drain(client);
      FUZZ_CHECK(taken.size() >= 2 && taken.size() <= pending_limit + 2);
      for (std::size_t i = 0; i + 2 < taken.size(); ++i) {
        FUZZ_CHECK(taken[i].name == "delivery-unknown");
        if (i > 0) FUZZ_CHECK(taken[i - 1].payload < taken[i].payload);
      }
      FUZZ_CHECK(taken[taken.size() - 2].name == "state");
      FUZZ_CHECK(taken[taken.size() - 2].payload == R"({"state":0})");
      FUZZ_CHECK(taken.back().name == "disconnected" && taken.back().payload == "{}");
      if (was_exact) FUZZ_CHECK(client.pending.empty());
      client.pending.clear();
      client.exact = true;
      return;
    }
    client.undrained = true;
    if (input_.below(4) != 0) drain(client);
  }

  reader input_;
  std::array<tracked_client, 2> clients_;
  bool heavy_ = false;
  int padded_frames_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  session fuzzed(data, size);
  fuzzed.run();
  return 0;
}
