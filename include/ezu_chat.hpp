/**
 * @file
 * ezu_chat.hpp: a header-only C++17 wrapper over the C API of ezu_chat.h.
 *
 * It adds ownership and C++ types and nothing else: every call is the C call
 * of the same name, with the same behaviour, events and results (int results
 * become bool). It needs no library of its own; link ezu_chat as for the C API.
 *
 *   ezu::client chat([](std::string_view name, std::string_view payload) {...});
 *   ezu::client queued;                      // queue mode: queued.poll()
 *
 * Strings. The library takes NUL-terminated text, so string arguments are
 * ezu::zstring: a const char* or a std::string, passed on without a copy. A
 * text argument (every one but receive's frame) must cross whole: a
 * std::string holding a NUL byte, which the library would see cut short, and
 * a null pointer throw std::invalid_argument before the library is called. A
 * frame is what the service sent, for the library to judge: one holding a NUL
 * byte goes over as a null frame, and the library reports both as an invalid
 * frame. For a std::string_view, build a std::string.
 *
 * Callback mode. The callable receives every event as two string views that
 * are valid only during the call. It is kept in a heap cell owned by the
 * client (moving the client moves neither), and may call the client's methods
 * as the C API allows, destroy the client or move it elsewhere.
 *
 * Exceptions. An exception thrown by the callable never enters the library,
 * which must not see one (a game and the library may use different C++
 * runtimes). The wrapper catches it, lets the C call run to its end, and then
 * rethrows it from the method that made the call; that method's result is
 * lost with it, but the library's own record is what it would have been had
 * the callable returned normally. Later events of the same call keep reaching
 * the callable, so that no message outcome ("delivered", "rejected",
 * "delivery-unknown") goes unseen; when the callable throws more than once in
 * one call, the first exception is rethrown and the others are dropped. A
 * method called from inside the callable rethrows only what its own events
 * raised. The client stays usable after any of this.
 *
 * Errors of the wrapper itself: a failed ezu_create throws std::bad_alloc.
 * Every method of a moved-from client throws std::logic_error; it may still be
 * assigned to and destroyed.
 */
#ifndef EZU_CHAT_HPP
#define EZU_CHAT_HPP

#include "ezu_chat.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ezu {

/// The client states, with the numbers of ezu_state and the "state" event.
enum class state : int {
  disconnected = EZU_STATE_DISCONNECTED,
  connecting = EZU_STATE_CONNECTING,
  ready = EZU_STATE_READY,
  joining = EZU_STATE_JOINING,
  joined = EZU_STATE_JOINED,
  failed = EZU_STATE_FAILED
};

/// One event taken from the queue: its name and JSON payload, owned.
struct event {
  std::string name;
  std::string payload;
};

/// A string argument as the library takes it: NUL-terminated. It only borrows
/// the text, so it is for parameters, never for keeping.
class zstring {
 public:
  zstring(const char* text) noexcept : text_(text) {}  // NOLINT(google-explicit-constructor)
  zstring(const std::string& text) noexcept            // NOLINT(google-explicit-constructor)
      : text_(text.find('\0') == std::string::npos ? text.c_str() : nullptr),
        holds_nul_(text_ == nullptr) {}

  /// Null for a null pointer and for a std::string holding a NUL byte.
  const char* c_str() const noexcept { return text_; }
  bool holds_nul() const noexcept { return holds_nul_; }

  /// The text of an argument that must cross whole; name says which argument
  /// in the std::invalid_argument thrown for a NUL byte or a null pointer.
  const char* argument(const char* name) const {
    if (holds_nul_) throw std::invalid_argument(std::string("ezu: ") + name + " holds a NUL byte");
    if (text_ == nullptr) throw std::invalid_argument(std::string("ezu: ") + name + " is a null pointer");
    return text_;
  }

 private:
  const char* text_;
  bool holds_nul_ = false;
};

namespace detail {

struct string_free {
  void operator()(char* text) const noexcept { ezu_string_free(text); }
};
using library_string = std::unique_ptr<char, string_free>;

// Copies a string handed out by the library, which is released either way.
inline std::optional<std::string> take(char* text) {
  const library_string owned(text);
  if (!owned) return std::nullopt;
  return std::string(owned.get());
}

// The heap cell whose address is the library's user_data: it stays put while
// the client that owns it moves.
class cell {
 public:
  cell() = default;
  cell(const cell&) = delete;
  cell& operator=(const cell&) = delete;
  virtual ~cell() = default;

  virtual void call(std::string_view name, std::string_view payload) = 0;

  std::exception_ptr thrown;  // the first exception of the C call in progress
  int depth = 0;              // wrapper calls in progress on the client
  bool orphaned = false;      // its client is gone; the outermost call frees it
};

template <class F>
class callable_cell final : public cell {
 public:
  explicit callable_cell(F callable) : callable_(std::move(callable)) {}

  void call(std::string_view name, std::string_view payload) override { callable_(name, payload); }

 private:
  F callable_;
};

template <class F>
using if_callable = std::enable_if_t<
    std::is_invocable_v<std::decay_t<F>&, std::string_view, std::string_view>>;

}  // namespace detail

/// One chat connection's client; owns the handle and releases it with ezu_destroy.
class client {
 public:
  /// Queue mode: events wait for poll().
  client() : handle_(ezu_create(nullptr, nullptr)) {
    if (handle_ == nullptr) throw std::bad_alloc();
  }

  /// Callback mode: every event goes to callable(name, payload).
  template <class F, class = detail::if_callable<F>>
  explicit client(F&& callable)
      : cell_(std::make_unique<detail::callable_cell<std::decay_t<F>>>(std::forward<F>(callable))),
        handle_(ezu_create(&client::deliver, cell_.get())) {
    if (handle_ == nullptr) throw std::bad_alloc();
  }

  client(const client&) = delete;
  client& operator=(const client&) = delete;

  client(client&& other) noexcept
      : cell_(std::move(other.cell_)), handle_(std::exchange(other.handle_, nullptr)) {}

  client& operator=(client&& other) noexcept {
    if (this != &other) {
      release();
      cell_ = std::move(other.cell_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  ~client() { release(); }

  ezu::state state() const { return static_cast<ezu::state>(ezu_state(open())); }

  bool connected(zstring token, std::int64_t now) {
    const char* const text = token.argument("token");
    return run([&](ezu_client* handle) { return ezu_connected(handle, text, now); });
  }

  bool join(zstring channel_id, std::int64_t now) {
    const char* const text = channel_id.argument("channel_id");
    return run([&](ezu_client* handle) { return ezu_join(handle, text, now); });
  }

  bool send(zstring text, zstring client_id, std::int64_t now) {
    const char* const message = text.argument("text");
    const char* const id = client_id.argument("client_id");
    return run([&](ezu_client* handle) { return ezu_send(handle, message, id, now); });
  }

  bool receive(zstring frame) {
    return run([&](ezu_client* handle) { return ezu_receive(handle, frame.c_str()); });
  }

  void tick(std::int64_t now) {
    run([&](ezu_client* handle) {
      ezu_tick(handle, now);
      return 0;
    });
  }

  void disconnected() {
    run([](ezu_client* handle) {
      ezu_disconnected(handle);
      return 0;
    });
  }

  /// Queue mode: the oldest queued event; none when the queue is empty, and
  /// always none in callback mode.
  std::optional<event> poll() {
    char* name = nullptr;
    char* payload = nullptr;
    if (ezu_poll_event(open(), &name, &payload) == 0) return std::nullopt;
    const detail::library_string owned_name(name);
    const detail::library_string owned_payload(payload);
    return event{owned_name.get(), owned_payload.get()};
  }

 private:
  // Never throws into the library: the exception waits in the cell.
  static void EZU_CALL deliver(void* user_data, const char* name, const char* payload) noexcept {
    auto& home = *static_cast<detail::cell*>(user_data);
    try {
      home.call(name, payload);
    } catch (...) {
      if (!home.thrown) home.thrown = std::current_exception();
    }
  }

  ezu_client* open() const {
    if (handle_ == nullptr) throw std::logic_error("ezu::client: used after being moved from");
    return handle_;
  }

  // Makes one C call and rethrows what the callable threw during it. The
  // callable may destroy or move this client, so nothing of *this is read
  // once the call has started.
  template <class Call>
  bool run(Call call) {
    ezu_client* const handle = open();
    detail::cell* const home = cell_.get();
    if (home == nullptr) return call(handle) != 0;
    std::exception_ptr outer = std::exchange(home->thrown, nullptr);
    ++home->depth;
    const int result = call(handle);
    --home->depth;
    const std::exception_ptr thrown = std::exchange(home->thrown, std::move(outer));
    if (home->orphaned && home->depth == 0) delete home;
    if (thrown) std::rethrow_exception(thrown);
    return result != 0;
  }

  // The library defers a destroy made from inside the callable; the cell, which
  // the callable runs from, waits for the outermost call as well.
  void release() noexcept {
    ezu_destroy(std::exchange(handle_, nullptr));
    detail::cell* const home = cell_.release();
    if (home != nullptr && home->depth > 0) {
      home->orphaned = true;
    } else {
      delete home;
    }
  }

  std::unique_ptr<detail::cell> cell_;  // null in queue mode
  ezu_client* handle_ = nullptr;
};

/// The body of a pairing request; none when an argument is not well-formed
/// UTF-8.
inline std::optional<std::string> pair_body(zstring challenge, zstring channel_id, zstring name) {
  return detail::take(ezu_pair_body(challenge.argument("challenge"), channel_id.argument("channel_id"),
                                    name.argument("name")));
}

/// The body of a pairing exchange; none as for pair_body.
inline std::optional<std::string> exchange_body(zstring code, zstring verifier) {
  return detail::take(ezu_exchange_body(code.argument("code"), verifier.argument("verifier")));
}

/// The member key of the JSON object json_text: a string's content, any other
/// value's compact JSON; none as ezu_json_string returns null.
inline std::optional<std::string> json_string(zstring json_text, zstring key) {
  return detail::take(ezu_json_string(json_text.argument("json_text"), key.argument("key")));
}

}  // namespace ezu

#endif /* EZU_CHAT_HPP */
