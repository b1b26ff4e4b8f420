#pragma once

#include "url.hpp"

#include <chrono>
#include <string>

namespace ezu::host {

inline constexpr const char* clean_close = "closed";

// What a session reports, always on its strand: each library event, in the
// order raised (callback mode) or polled (queue mode), and what the host
// itself does.
class SessionObserver {
 public:
  virtual void on_event(const char* name, const char* json) = 0;
  virtual void on_connecting(const Url& /*url*/) {}
  virtual void on_connected() {}
  // The connection is gone, whatever the cause; the library is told next.
  // The reason is exactly clean_close when the host closed it and the close
  // handshake completed.
  virtual void on_closed(const std::string& /*reason*/) {}
  virtual void on_reconnecting(std::chrono::milliseconds /*delay*/) {}
  // A join failed (timed out, or the service answered with an error): the
  // channel is joined again after `delay`, the connection staying up.
  virtual void on_rejoining(const std::string& /*channel*/, std::chrono::milliseconds /*delay*/) {}
  // A message is about to be handed to ezu_send under this id.
  virtual void on_sending(const std::string& /*client_id*/, const std::string& /*text*/) {}
  // ezu_send has returned (and, in queue mode, its events have been handed
  // out): `accepted` is its result.
  virtual void on_sent(const std::string& /*client_id*/, bool /*accepted*/) {}
  // Something the session cannot go on with; it ends with exit code 1.
  virtual void on_error(const std::string& /*message*/) {}

 protected:
  ~SessionObserver() = default;
};

}  // namespace ezu::host
