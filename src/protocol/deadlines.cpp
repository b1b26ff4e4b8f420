/*
 * Ends waits and pending messages whose time has passed, and tears a session down. A tick first
 * handles a late connect or join, then reports each expired message as "delivery-unknown".
 * Disconnecting reports the remaining messages whatever their deadline, then resets the state.
 */
#include "../client/json_text.hpp"
#include "pending.hpp"
#include "protocol.hpp"

#include <limits>

namespace {
constexpr std::int64_t wait_window = 10000;

pending_map::node_type report_unknown(ezu_client& client, pending_map::iterator entry) {
  return settle(client, entry, [&client](const std::string& client_id) {
    owned_json payload;
    put_members(*payload, "clientId", client_id, "error",
                "Delivery is unknown. Check chat before retrying.");
    client.emit("delivery-unknown", *payload);
  });
}

void time_out_wait(ezu_client& client) {
  const bool was_connecting = client.state == connecting;
  client.joining_channel.clear();
  client.set(was_connecting ? failed : ready);
  client.error(was_connecting ? "Connection timed out." : "Chat join timed out.");
  if (was_connecting) {
    owned_json empty(json::object());
    client.emit("close", *empty);
  }
}

// A deadline equal to now has expired. The callback may change the table while an entry is
// reported, so the walk resumes at the first key after the reported one instead of keeping an
// iterator.
void expire_pending(ezu_client& client, std::int64_t now) {
  auto entry = client.pending.begin();
  while (entry != client.pending.end()) {
    if (entry->second > now) {
      ++entry;
      continue;
    }
    const auto reported = report_unknown(client, entry);
    entry = client.pending.upper_bound(reported.key());
  }
}

// Raises a flag for the scope and restores it on every way out, a throwing
// callback or a nested teardown included.
class flag_scope {
 public:
  explicit flag_scope(bool& flag) noexcept : flag_(flag), saved_(flag) { flag_ = true; }
  flag_scope(const flag_scope&) = delete;
  flag_scope& operator=(const flag_scope&) = delete;
  ~flag_scope() { flag_ = saved_; }

 private:
  bool& flag_;
  bool saved_;
};
}  // namespace

// Comparing with latest - 10000 avoids overflow: for now = latest - 9999 the result is latest.
std::int64_t deadline_after(std::int64_t now) noexcept {
  constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
  return now > latest - wait_window ? latest : now + wait_window;
}

// Each pass starts again from begin, since a callback may settle other entries. The raised flag
// makes send_message refuse, so the callback can't refill the table and prolong the loop.
void ezu_client::unknown() {
  flag_scope teardown(tearing_down);
  while (!pending.empty()) report_unknown(*this, pending.begin());
}

void tick(ezu_client& client, std::int64_t now) {
  if ((client.state == connecting || client.state == joining) && now >= client.deadline)
    time_out_wait(client);
  expire_pending(client, now);
}

void disconnect(ezu_client& client) {
  // The queue is emptied before the reports, so in queue mode the teardown's own events stay
  // available to poll.
  client.events.clear();
  client.queued_bytes = 0;
  client.unknown();
  client.channel.clear();
  client.joining_channel.clear();
  client.set(disconnected);
  owned_json empty(json::object());
  client.emit("disconnected", *empty);
}
