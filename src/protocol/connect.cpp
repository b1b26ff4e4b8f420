/*
 * Starts the two waits of a session, connecting and joining. Each command checks the state first
 * and its argument second, then records the deadline, changes state and emits its request frame.
 * The later ready or history frame, or a tick past the deadline, ends the wait.
 */
#include "../client/json_text.hpp"
#include "protocol.hpp"

namespace {
constexpr std::size_t token_limit = 1000;
constexpr std::size_t channel_id_limit = 100;

void emit_frame(ezu_client& client, const char* key, std::string_view value, const char* type) {
  owned_json frame;
  put_members(*frame, key, value, "type", type);
  client.emit("send", *frame);
}
}  // namespace

int connect(ezu_client& client, std::string_view token, std::int64_t now) {
  if (client.state != disconnected) return client.error("Disconnect before reconnecting.");
  if (token.empty() || token.size() > token_limit)
    return client.error("A player authorization token is required.");
  client.deadline = deadline_after(now);
  client.set(connecting);
  emit_frame(client, "gameToken", token, "auth");
  return 1;
}

int join(ezu_client& client, std::string_view channel_id, std::int64_t now) {
  if (client.state != ready && client.state != joined)
    return client.error("Wait for a ready connection before joining.");
  if (channel_id.empty() || channel_id.size() > channel_id_limit)
    return client.error("Invalid channel ID.");
  client.channel.clear();
  client.joining_channel.assign(channel_id);
  // The deadline and the awaited channel are stored before the state changes, because set raises
  // an event and the host may call back from it.
  client.deadline = deadline_after(now);
  client.set(joining);
  emit_frame(client, "channelId", channel_id, "open");
  return 1;
}
