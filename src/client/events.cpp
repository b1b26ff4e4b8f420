/*
 * Turns state changes and errors into JSON events and hands them to the host's callback, or to the
 * queue if there is none.
 */
#include "client.hpp"
#include "json_text.hpp"
#include "queue.hpp"

void ezu_client::emit(const char* name, const json& payload) {
  borrowed_text text(text_buffer);
  write_replacing_text(payload, *text);
  emit_text(name, *text);
}

void ezu_client::emit_text(const char* name, const std::string& text) {
  // A callback may have destroyed the client earlier in the same call; the host then hears nothing
  // more.
  if (destroyed) return;
  if (callback == nullptr) {
    enqueue(*this, name, text);
    return;
  }
  try {
    callback(user_data, name, text.c_str());
  } catch (...) {
    throw callback_aborted{};
  }
}

void ezu_client::set(State new_state) {
  // Stored first, so a callback that asks for the state sees the new one.
  state = new_state;
  owned_json payload;
  put_members(*payload, "state", static_cast<int>(new_state));
  emit("state", *payload);
}

int ezu_client::error(const char* reason) {
  owned_json payload;
  put_members(*payload, "error", reason);
  emit("error", *payload);
  return 0;
}
