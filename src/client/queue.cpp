/*
 * Holds a client's events until the host polls them, within a count limit and a byte limit. An
 * event that fits is appended; one that doesn't fit replaces the whole queue with a single "close"
 * event and puts the client in the failed state. Polling hands over the oldest strings and lowers
 * the byte count.
 */
#include "queue.hpp"

#include "library_string.hpp"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t event_limit = 1024;
constexpr std::uint64_t byte_limit = 8388608;
constexpr std::string_view overflow_payload =
    R"({"error":"Event queue exceeded its limit."})";

queued_event make_event(const char* name, std::string_view payload) {
  queued_event event;
  event.name.reset(library_string(name));
  event.payload.reset(library_string(payload));
  event.payload_length = payload.size();
  return event;
}

bool fits(const ezu_client& client, std::size_t length) {
  return client.events.size() < event_limit &&
         client.queued_bytes + length <= byte_limit;
}
}  // namespace

void enqueue(ezu_client& client, const char* name, const std::string& payload) {
  if (fits(client, payload.size())) {
    client.events.push_back(make_event(name, payload));
    client.queued_bytes += payload.size();
    return;
  }
  // The replacement queue is built before anything is discarded, so running
  // out of memory here cannot lose the overflow notice.
  std::deque<queued_event> replacement;
  replacement.push_back(make_event("close", overflow_payload));
  client.events.swap(replacement);
  client.queued_bytes = 0;
  client.state = failed;
}

int poll_event(ezu_client& client, char** name_out, char** json_out) {
  if (client.events.empty()) return 0;
  queued_event& oldest = client.events.front();
  *name_out = oldest.name.release();
  *json_out = oldest.payload.release();
  // The overflow event is queued with the byte count at 0, so polling it subtracts min(43, 0) = 0;
  // a plain subtraction would wrap the unsigned count.
  client.queued_bytes -= std::min<std::uint64_t>(oldest.payload_length, client.queued_bytes);
  client.events.pop_front();
  return 1;
}
