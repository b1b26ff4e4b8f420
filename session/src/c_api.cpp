// The exported functions: each checks its arguments, converts, and keeps
// every exception on this side of the C boundary.
#include "ezu_chat_session.h"

#include "game_session.hpp"
#include "network.hpp"
#include "url.hpp"

#include <cstring>
#include <exception>
#include <new>
#include <string>

// The opaque handle holds the whole GameSession by value, so deleting the handle runs its
// destructor and there is no second allocation to track.
struct ezu_session {
  ezu::session::GameSession game;
};

struct ezu_session_network {
  ezu::session::Network network;
};

namespace {

// Keep this equal to the upper bound the public header states for ezu_session_network_create.
constexpr int most_threads = 64;

// Hands `text` to the game through error_out, if it asked for it.
void report(char** error_out, const std::string& text) {
  // Clearing the output before allocating means a failed copy leaves null, never a stale pointer;
  // the C++ wrapper then falls back to its own "out of memory" text.
  if (error_out == nullptr) return;
  *error_out = nullptr;
  // The allocation must not throw, because this function also runs inside catch handlers, where a
  // new exception would leave through the C function. Memory from new[] has to go back through
  // ezu_session_string_free.
  char* copy = new (std::nothrow) char[text.size() + 1];
  if (copy == nullptr) return;
  // The extra byte carries the terminating NUL: "no URL given" has 12 characters and copies 13
  // bytes.
  std::memcpy(copy, text.c_str(), text.size() + 1);
  *error_out = copy;
}

// Runs `call`, returning `failed` if it throws: nothing crosses the boundary.
template <class Result, class Call>
Result guarded(Result failed, Call call) noexcept {
  // The catch-all also stops exceptions not derived from std::exception. The cause is lost, so
  // this suits the functions that have no error_out to explain a failure.
  try {
    return call();
  } catch (...) {
    return failed;
  }
}

}  // namespace

extern "C" {

ezu_session_network* ezu_session_network_create(int threads) {
  // Checked before anything is built: 0 and 65 return null, 1 and 64 go on.
  if (threads < 1 || threads > most_threads) return nullptr;
  // Result is spelled out because a bare nullptr would deduce std::nullptr_t, which the new
  // pointer does not convert to.
  return guarded<ezu_session_network*>(nullptr, [&] {
    return new ezu_session_network{ezu::session::Network(threads)};
  });
}

void ezu_session_network_destroy(ezu_session_network* network) { delete network; }

ezu_session* ezu_session_create(const char* url, ezu_session_network* network,
                                char** error_out) {
  // Reset before any check, so that success leaves null and a caller can hand the string to
  // ezu_session_string_free whatever the outcome.
  if (error_out != nullptr) *error_out = nullptr;
  try {
    if (url == nullptr) {
      report(error_out, "no URL given");
      return nullptr;
    }
    std::string error;
    // The second argument lists the schemes accepted here; on refusal the result is empty and
    // error holds the text passed to the game.
    auto parsed = ezu::host::parse_url(url, "ws wss", error);
    if (!parsed) {
      report(error_out, error);
      return nullptr;
    }
    // The session gets a plain pointer into the caller's network handle and takes no ownership,
    // which is why that network must outlive it. Null asks for a thread of its own.
    return new ezu_session{
        ezu::session::GameSession(std::move(*parsed), network ? &network->network : nullptr)};
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler has to come first; otherwise
    // running out of memory would be reported as a thread failure.
    report(error_out, "out of memory");
  } catch (const std::exception& e) {
    report(error_out, std::string("cannot start the session's network thread: ") + e.what());
  }
  return nullptr;
}

int ezu_session_set_option(ezu_session* session, const char* name, const char* value,
                           char** error_out) {
  if (error_out != nullptr) *error_out = nullptr;
  // A null session gives 0 with *error_out left null, so a caller cannot count on a message for
  // every 0.
  if (session == nullptr) return 0;
  if (name == nullptr || value == nullptr) {
    report(error_out, "an option needs a name and a value");
    return 0;
  }
  try {
    // An empty string from the session means the option was set; any other text is the reason for
    // refusing it.
    const std::string error = session->game.set_option(name, value);
    if (error.empty()) return 1;
    report(error_out, error);
  } catch (const std::exception&) {
    report(error_out, "out of memory");
  }
  return 0;
}

int ezu_session_pair(ezu_session* session, const char* service_url, const char* player_name,
                     char** error_out) {
  if (error_out != nullptr) *error_out = nullptr;
  if (session == nullptr) return 0;
  if (service_url == nullptr || player_name == nullptr) {
    report(error_out, "pairing needs the service's URL and the player's name");
    return 0;
  }
  try {
    const std::string error = session->game.pair(service_url, player_name);
    if (error.empty()) return 1;
    report(error_out, error);
  } catch (const std::exception& e) {
    report(error_out, e.what());
  }
  return 0;
}

int ezu_session_start(ezu_session* session) {
  if (session == nullptr) return 0;
  return guarded(0, [&] { return session->game.start() ? 1 : 0; });
}

int ezu_session_poll(ezu_session* session, const char** name_out, const char** json_out) {
  if (session == nullptr || name_out == nullptr || json_out == nullptr) return 0;
  // An exception gives 0 just as an empty queue does, so a game's polling loop ends for that frame
  // in either case.
  return guarded(0, [&] { return session->game.poll(name_out, json_out) ? 1 : 0; });
}

int ezu_session_join(ezu_session* session, const char* channel_id) {
  if (session == nullptr || channel_id == nullptr) return 0;
  return guarded(0, [&] { return session->game.join(channel_id) ? 1 : 0; });
}

int ezu_session_send(ezu_session* session, const char* text, const char* client_id,
                     char* id_out) {
  // Emptied ahead of the null checks, so a call refused here leaves an empty string instead of
  // uninitialised bytes. A null client_id is passed on, since it asks for a fresh id.
  if (id_out != nullptr) id_out[0] = '\0';
  if (session == nullptr || text == nullptr) return 0;
  return guarded(0, [&] { return session->game.send(text, client_id, id_out) ? 1 : 0; });
}

int ezu_session_pause(ezu_session* session) {
  if (session == nullptr) return 0;
  return guarded(0, [&] { return session->game.pause() ? 1 : 0; });
}

int ezu_session_resume(ezu_session* session) {
  if (session == nullptr) return 0;
  return guarded(0, [&] { return session->game.resume() ? 1 : 0; });
}

int ezu_session_close(ezu_session* session) {
  if (session == nullptr) return 0;
  return guarded(0, [&] { return session->game.close() ? 1 : 0; });
}

void ezu_session_destroy(ezu_session* session) { delete session; }

// delete[] matches the new[] in report; doing both inside the library keeps them on one allocator
// even when the game links another runtime. Null is harmless.
void ezu_session_string_free(char* string) { delete[] string; }

}  // extern "C"
