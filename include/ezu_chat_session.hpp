/**
 * @file
 * ezu_chat_session.hpp: a header-only C++17 wrapper over the C API of
 * ezu_chat_session.h.
 *
 * It adds ownership and C++ types and nothing else: every method is the C call
 * of the same name, with the same behaviour, threads and events (int results
 * become bool). Link ezu_chat_session as for the C API.
 *
 *   ezu::session chat("wss://chat.example.com/");   // throws ezu::session_error
 *   chat.set_option("token", token);
 *   chat.join("lobby");
 *   chat.start();
 *   // once a frame, on the game's thread:
 *   while (auto event = chat.poll()) show(event->name, event->payload);
 *
 * Strings go to the library as ezu::zstring (ezu_chat.hpp): a const char* or
 * a std::string, which must not hold a NUL byte (std::invalid_argument). The
 * views poll() returns stay valid until the next poll() or the session's end.
 *
 * Errors of the wrapper: a refused URL or option throws ezu::session_error
 * with the library's reason; a failed ezu_session_network_create throws
 * std::runtime_error. Every method of a moved-from session throws
 * std::logic_error; it may still be assigned to and destroyed.
 */
#ifndef EZU_CHAT_SESSION_HPP
#define EZU_CHAT_SESSION_HPP

#include "ezu_chat.hpp"
#include "ezu_chat_session.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ezu {

/// A URL or an option the session library refused, with its reason.
class session_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One event from poll(): views valid until the next poll() or the session's end.
struct session_event {
  std::string_view name;
  std::string_view payload;
};

/// What send() did: the library's verdict, and the message's id either way.
struct sent_message {
  bool accepted;
  std::string id;
};

namespace detail {

struct session_delete {
  void operator()(ezu_session* s) const noexcept { ezu_session_destroy(s); }
};
struct network_delete {
  void operator()(ezu_session_network* n) const noexcept { ezu_session_network_destroy(n); }
};
struct session_string_free {
  void operator()(char* text) const noexcept { ezu_session_string_free(text); }
};

// The reason the library handed out, released either way.
inline std::string reason(char* text, const char* otherwise) {
  const std::unique_ptr<char, session_string_free> owned(text);
  return owned ? std::string(owned.get()) : std::string(otherwise);
}

}  // namespace detail

/// Network threads that sessions share (ezu_session_network_create). Destroy
/// the sessions on it first.
class session_network {
 public:
  explicit session_network(int threads) : network_(ezu_session_network_create(threads)) {
    if (!network_) throw std::runtime_error("ezu: cannot start the network's threads");
  }
  ezu_session_network* get() const noexcept { return network_.get(); }

 private:
  std::unique_ptr<ezu_session_network, detail::network_delete> network_;
};

/// One chat session (ezu_session_create); used from one thread at a time.
class session {
 public:
  /// Runs on `network`'s threads, or on a thread of its own when null.
  explicit session(zstring url, session_network* network = nullptr) {
    char* error = nullptr;
    session_.reset(ezu_session_create(url.argument("url"), network ? network->get() : nullptr,
                                      &error));
    if (!session_) throw session_error(detail::reason(error, "ezu: out of memory"));
  }

  void set_option(zstring name, zstring value) {
    char* error = nullptr;
    if (!ezu_session_set_option(get(), name.argument("name"), value.argument("value"), &error))
      throw session_error(detail::reason(error, "ezu: out of memory"));
  }
  void pair(zstring service_url, zstring player_name) {
    char* error = nullptr;
    if (!ezu_session_pair(get(), service_url.argument("service_url"),
                          player_name.argument("player_name"), &error))
      throw session_error(detail::reason(error, "ezu: out of memory"));
  }
  bool start() { return ezu_session_start(get()) == 1; }
  std::optional<session_event> poll() {
    const char* name = nullptr;
    const char* payload = nullptr;
    if (!ezu_session_poll(get(), &name, &payload)) return std::nullopt;
    return session_event{name, payload};
  }
  bool join(zstring channel_id) {
    return ezu_session_join(get(), channel_id.argument("channel_id")) == 1;
  }
  /// A fresh id when client_id is null.
  sent_message send(zstring text, const char* client_id = nullptr) {
    char id[EZU_SESSION_ID_SIZE] = "";
    const bool accepted = ezu_session_send(get(), text.argument("text"), client_id, id) == 1;
    return {accepted, id};
  }
  bool pause() { return ezu_session_pause(get()) == 1; }
  bool resume() { return ezu_session_resume(get()) == 1; }
  bool close() { return ezu_session_close(get()) == 1; }

  ezu_session* get() const {
    if (!session_) throw std::logic_error("ezu: the session was moved from");
    return session_.get();
  }

 private:
  std::unique_ptr<ezu_session, detail::session_delete> session_;
};

}  // namespace ezu

#endif /* EZU_CHAT_SESSION_HPP */
