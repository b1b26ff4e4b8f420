// ezu_receive on raw bytes in every state. The first input byte picks the
// state (its value modulo 6), reached through real calls, and whether events
// go to a callback or into the queue; the rest, NUL-terminated, is the frame.

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr const char* channel = "c";
// reach leaves both messages unconfirmed, so a fuzzed receipt has two ids it can match.
constexpr const char* pending_ids[] = {"00000000-0000-0000-0000-000000000000",
                                       "ffffffff-ffff-ffff-ffff-ffffffffffff"};

struct observer {
  ezu_client* client = nullptr;
};

// A "state" event must match what ezu_state returns from inside the callback, so the client has to
// change state before it raises the event.
void on_event(void* user_data, const char* name, const char* payload) {
  const auto& seen = *static_cast<observer*>(user_data);
  const nlohmann::json value = checked_payload(name, payload);
  if (std::string_view(name) == "state") FUZZ_CHECK(value.at("state") == ezu_state(seen.client));
}

// Polled "state" events are not compared with ezu_state, because the client may have moved on
// since they were queued.
void drain(ezu_client* client) {
  char* name = nullptr;
  char* payload = nullptr;
  while (ezu_poll_event(client, &name, &payload) == 1) {
    checked_payload(name, payload);
    ezu_string_free(name);
    ezu_string_free(payload);
  }
}

// Each state is reached by passing through the ones before it, stopping at the one wanted. Failed
// branches off after connecting, through a "ready" frame without chatEncryption.
void reach(ezu_client* client, int state) {
  if (state == EZU_STATE_DISCONNECTED) return;
  FUZZ_CHECK(ezu_connected(client, "token", 0) == 1);
  if (state == EZU_STATE_FAILED) {
    FUZZ_CHECK(ezu_receive(client, R"({"type":"ready"})") == 0);
    return;
  }
  if (state == EZU_STATE_CONNECTING) return;
  FUZZ_CHECK(ezu_receive(client, R"({"chatEncryption":"cloud","type":"ready"})") == 1);
  if (state == EZU_STATE_READY) return;
  FUZZ_CHECK(ezu_join(client, channel, 0) == 1);
  FUZZ_CHECK(ezu_receive(client, R"({"channelId":"c","type":"history"})") == 1);
  for (const char* id : pending_ids) FUZZ_CHECK(ezu_send(client, "hello", id, 0) == 1);
  if (state == EZU_STATE_JOINED) return;
  // Joining again with no history frame to answer it leaves the client in the last state, with
  // both messages sent.
  FUZZ_CHECK(ezu_join(client, channel, 0) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // For example, 0x83 is 131, which gives state 5, and its high bit selects queue mode.
  const int state = data[0] % 6;
  const bool queue_mode = (data[0] & 0x80) != 0;
  const std::string frame(reinterpret_cast<const char*>(data) + 1, size - 1);

  observer seen;
  ezu_client* client = ezu_create(queue_mode ? nullptr : on_event, &seen);
  FUZZ_CHECK(client != nullptr);
  // The handle must be stored before reach runs, since on_event passes it to ezu_state.
  seen.client = client;
  reach(client, state);
  FUZZ_CHECK(ezu_state(client) == state);
  drain(client);

  // The client sees the frame only up to its first NUL byte.
  const int result = ezu_receive(client, frame.c_str());
  FUZZ_CHECK(result == 0 || result == 1);
  const int after = ezu_state(client);
  FUZZ_CHECK(is_state(after));
  // Only the handshake frames move the state, and never out of failed.
  if (state == EZU_STATE_FAILED || state == EZU_STATE_DISCONNECTED || state == EZU_STATE_READY ||
      state == EZU_STATE_JOINED)
    FUZZ_CHECK(after == state);
  drain(client);

  ezu_disconnected(client);
  FUZZ_CHECK(ezu_state(client) == EZU_STATE_DISCONNECTED);
  drain(client);
  ezu_destroy(client);
  return 0;
}
