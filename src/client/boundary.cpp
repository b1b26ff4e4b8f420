// The C boundary: every export checks its arguments, measures its texts and
// runs the C++ core under a guard that lets no exception out.
#include "../protocol/parse.hpp"
#include "../protocol/protocol.hpp"
#include "../util/utilities.hpp"
#include "client.hpp"
#include "queue.hpp"

#include <cstring>
#include <new>
#include <string_view>

namespace {

// Catches everything, callback_aborted and failed allocations included, because an exception must
// not cross into C. The caller learns only `failure`, not the cause.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// Marks a call in progress on a client, so that an ezu_destroy from inside its
// callback only takes effect once the outermost call has returned.
class call_scope {
 public:
  explicit call_scope(ezu_client& client) noexcept : client_(client) {
    ++client_.calls_in_progress;
  }
  call_scope(const call_scope&) = delete;
  call_scope& operator=(const call_scope&) = delete;
  ~call_scope() {
    // If ezu_tick's callback calls ezu_send, the count is 2. An ezu_destroy inside that only sets
    // the flag; ezu_send's return brings the count to 1, and ezu_tick's return to 0, which deletes
    // the client.
    if (--client_.calls_in_progress == 0 && client_.destroyed) delete &client_;
  }

 private:
  ezu_client& client_;
};

// The way into the core for exports that work on a client. A null client, or one destroyed from
// inside a callback, yields `failure` without running the body.
template <typename Result, typename Body>
Result on_client(ezu_client* client, Result failure, Body&& body) noexcept {
  if (client == nullptr || client->destroyed) return failure;
  // Declared outside the guard, so the count also drops after an exception, and the client
  // outlives everything the body does with it.
  call_scope scope(*client);
  return guarded(failure, [&] { return body(*client); });
}

// Texts with a length limit are read no further than one byte past it: any
// longer text is refused all the same.
std::string_view measured(const char* text, std::size_t limit) noexcept {
  // The view points into the host's text without copying it, so the text must stay unchanged for
  // the whole call.
  return {text, bounded_length(text, limit)};
}

std::string_view measured(const char* text) noexcept {
  // Null becomes an empty text, so the core cannot tell the two apart. Anything else must be
  // null-terminated.
  return text == nullptr ? std::string_view() : std::string_view(text, std::strlen(text));
}

// These bound how far the host's memory is read, in bytes and not characters.
constexpr std::size_t token_read_limit = 1000;
constexpr std::size_t channel_id_read_limit = 100;
constexpr std::size_t text_read_limit = 8000;
constexpr std::size_t client_id_read_limit = 36;

}  // namespace

extern "C" {

EZU_API ezu_client* EZU_CALL ezu_create(ezu_event_fn callback, void* user_data) {
  // Returns null if the client cannot be allocated. A null callback is accepted: events are then
  // queued for ezu_poll_event.
  return guarded<ezu_client*>(nullptr, [&] { return new ezu_client(callback, user_data); });
}

EZU_API void EZU_CALL ezu_destroy(ezu_client* client) {
  if (client == nullptr || client->destroyed) return;
  // A call further up the stack still uses the client, so deletion is left to the last call_scope.
  if (client->calls_in_progress > 0) {
    client->destroyed = true;
    return;
  }
  delete client;
}

EZU_API int EZU_CALL ezu_state(ezu_client* client) {
  // Runs no core code and so needs no call_scope. The 0 for a null or destroyed client equals
  // `disconnected`.
  return client == nullptr || client->destroyed ? 0 : static_cast<int>(client->state);
}

// Library strings must come back here and not go to the host's free(), since they are arrays made
// with new. Null is allowed.
EZU_API void EZU_CALL ezu_string_free(char* string) { delete[] string; }

EZU_API int EZU_CALL ezu_poll_event(ezu_client* client, char** name_out, char** json_out) {
  // Both outputs are required, and this is checked before the queue is touched, so a bad call
  // loses no event.
  if (name_out == nullptr || json_out == nullptr) return 0;
  return on_client(client, 0, [&](ezu_client& c) { return poll_event(c, name_out, json_out); });
}

EZU_API int EZU_CALL ezu_connected(ezu_client* client, const char* token, int64_t now) {
  // Refused before the core is entered: the client's state does not change and no event is raised.
  if (token == nullptr) return 0;
  return on_client(client, 0, [&](ezu_client& c) {
    return connect(c, measured(token, token_read_limit), now);
  });
}

EZU_API int EZU_CALL ezu_join(ezu_client* client, const char* channel_id, int64_t now) {
  if (channel_id == nullptr) return 0;
  return on_client(client, 0, [&](ezu_client& c) {
    return join(c, measured(channel_id, channel_id_read_limit), now);
  });
}

EZU_API int EZU_CALL ezu_send(ezu_client* client, const char* text, const char* client_id,
                              int64_t now) {
  if (text == nullptr || client_id == nullptr) return 0;
  return on_client(client, 0, [&](ezu_client& c) {
    // Each text has its own limit, and both are measured inside the guarded body.
    return send_message(c, measured(text, text_read_limit),
                        measured(client_id, client_id_read_limit), now);
  });
}

EZU_API int EZU_CALL ezu_receive(ezu_client* client, const char* frame) {
  // The frame goes on as a bare pointer, null included, so its checking and measuring belong to
  // receive.
  return on_client(client, 0, [&](ezu_client& c) { return receive(c, frame); });
}

EZU_API void EZU_CALL ezu_tick(ezu_client* client, int64_t now) {
  // on_client needs a result type, hence the 0 that nobody reads. An exception from the callback
  // ends the tick without a sign to the host.
  on_client(client, 0, [&](ezu_client& c) {
    tick(c, now);
    return 0;
  });
}

EZU_API void EZU_CALL ezu_disconnected(ezu_client* client) {
  on_client(client, 0, [&](ezu_client& c) {
    disconnect(c);
    return 0;
  });
}

EZU_API char* EZU_CALL ezu_pair_body(const char* challenge, const char* channel_id,
                                     const char* name) {
  // Works without a client, so only the guard applies. A non-null result is the host's to free
  // with ezu_string_free.
  return guarded<char*>(nullptr, [&] {
    return pair_body(measured(challenge), measured(channel_id), measured(name));
  });
}

EZU_API char* EZU_CALL ezu_exchange_body(const char* code, const char* verifier) {
  return guarded<char*>(nullptr,
                        [&] { return exchange_body(measured(code), measured(verifier)); });
}

EZU_API char* EZU_CALL ezu_json_string(const char* json_text, const char* key) {
  if (json_text == nullptr || key == nullptr) return nullptr;
  return guarded<char*>(nullptr, [&] { return json_string(json_text, measured(key)); });
}

}  // extern "C"
