/*
 * Turns one frame of text into a state change, an event for the host, or a refusal. The text is
 * parsed, then routed by its "type" and the client's state to a handler. Handlers return 1 for a
 * frame they accept and 0 for one they ignore. Malformed text and members of the wrong type end as
 * the same error event.
 */
#include "../client/json_text.hpp"
#include "parse.hpp"
#include "pending.hpp"
#include "protocol.hpp"

#include <exception>
#include <string>

namespace {

// Deriving from std::exception lets the handler in receive report it as an invalid frame.
struct wrong_member_type : std::exception {};

// A string member read in place: empty when absent, an invalid frame when it
// holds anything but a string.
const std::string& string_member(const json& frame, const char* key) {
  // Static because the function returns a reference, which must outlive the call. Other results
  // refer into the frame and last only as long as it does.
  static const std::string absent;
  const auto member = frame.find(key);
  if (member == frame.end()) return absent;
  if (!member->is_string()) throw wrong_member_type{};
  return member->get_ref<const std::string&>();
}

bool is_encrypted(const json& item) { return item.is_object() && item.contains("enc"); }

// Items of "messages": an array's elements, an object's member values; a
// scalar is its own single item but can never be encrypted.
bool has_encrypted_item(const json& frame) {
  const auto messages = frame.find("messages");
  if (messages == frame.end() || !messages->is_structured()) return false;
  for (const json& item : *messages)
    if (is_encrypted(item)) return true;
  return false;
}

int on_ready(ezu_client& client, const json& frame) {
  if (client.state != connecting) return client.error("Unexpected ready frame.");
  // A missing "chatEncryption" reads as empty, so it fails the client just as any value but
  // "cloud" does.
  if (string_member(frame, "chatEncryption") == "cloud") {
    client.set(ready);
    client.emit("ready", frame);
    return 1;
  }
  client.set(failed);
  owned_json reason;
  put_members(*reason, "error",
              "This native SDK requires explicit cloud chat. It never falls back from encryption.");
  client.emit("close", *reason);
  return 0;
}

int on_history(ezu_client& client, const json& frame, const std::string& channel_id) {
  if (client.state != joining || channel_id != client.joining_channel) return 0;
  // Checked before the channel is adopted, so a history with an encrypted item never leads to the
  // joined state.
  if (has_encrypted_item(frame)) {
    client.set(failed);
    return client.error("Encrypted history requires a crypto-capable client.");
  }
  client.channel.swap(client.joining_channel);
  client.joining_channel.clear();
  client.set(joined);
  client.emit("history", frame);
  return 1;
}

int on_receipt(ezu_client& client, const json& frame, const char* outcome) {
  // A receipt for an unknown or already settled id raises no event but still returns 1.
  const auto entry = client.pending.find(string_member(frame, "clientId"));
  if (entry != client.pending.end())
    settle(client, entry, [&](const std::string&) { client.emit(outcome, frame); });
  return 1;
}

int on_error_frame(ezu_client& client, const json& frame) {
  // An error frame during a join ends that join. The state is ready before the event goes out, so
  // the host can join again from its callback.
  if (client.state == joining) {
    client.joining_channel.clear();
    client.set(ready);
  }
  client.emit("error", frame);
  return 1;
}

int refuse_if_encrypted(ezu_client& client, const json& frame, const char* event,
                        const char* refusal) {
  // The key's presence is enough to refuse; even a null "enc" counts.
  if (frame.contains("enc")) return client.error(refusal);
  client.emit(event, frame);
  return 1;
}

int on_chat(ezu_client& client, const json& frame, const std::string& type,
            const std::string& channel_id) {
  if (client.state != joined || channel_id != client.channel) return 0;
  if (type == "msg")
    return refuse_if_encrypted(client, frame, "message",
                               "Encrypted message refused; no plaintext fallback.");
  if (type == "edit")
    return refuse_if_encrypted(client, frame, "edit",
                               "Encrypted edit refused; no plaintext fallback.");
  for (const char* passed : {"delete", "presence", "enter", "exit"}) {
    if (type == passed) {
      client.emit(passed, frame);
      return 1;
    }
  }
  return 0;
}

int route(ezu_client& client, const json& frame) {
  if (!frame.is_object()) return client.error("Expected an Ezu JSON object.");
  const std::string& type = string_member(frame, "type");
  // Ready is routed before the state check below, so one that arrives while disconnected gets an
  // error instead of being silently ignored.
  if (type == "ready") return on_ready(client, frame);
  if (client.state == disconnected || client.state == failed) return 0;
  const std::string& channel_id = string_member(frame, "channelId");
  if (type == "history") return on_history(client, frame, channel_id);
  if (type == "message-accepted") return on_receipt(client, frame, "delivered");
  if (type == "message-rejected") return on_receipt(client, frame, "rejected");
  if (type == "error") return on_error_frame(client, frame);
  return on_chat(client, frame, type, channel_id);
}

}  // namespace

int receive(ezu_client& client, const char* text) {
  try {
    owned_json frame(parse(text));
    return route(client, *frame);
  } catch (const std::exception&) {
    return client.error("Invalid Ezu frame.");
  }
}
