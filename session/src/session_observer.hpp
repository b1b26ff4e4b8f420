#pragma once

#include "client.hpp"
#include "ending.hpp"
#include "url.hpp"

#include <chrono>
#include <string>

namespace ezu::host {

inline constexpr const char* clean_close = "closed";

// What a session reports: each library event, in the order raised (callback
// mode) or polled (queue mode), through the EventSink it is, and what the
// host itself does. Everything comes on the session's strand, except the
// events of the library calls made through Session::send_now and join_now,
// which come on the caller's thread.
class SessionObserver : public EventSink {
 public:
  // `attempt` counts from 1 after start, resume or a connection that was
  // ready, and goes up while attempts fail.
  virtual void on_connecting(const Url& /*url*/, int /*attempt*/) {}
  virtual void on_connected() {}
  // The connection is gone, whatever the cause; the library is told next.
  // The reason is exactly clean_close when the host closed it and the close
  // handshake completed.
  virtual void on_closed(const std::string& /*reason*/) {}
  virtual void on_reconnecting(std::chrono::milliseconds /*delay*/, const Ending& /*why*/) {}
  // After pause(), once the connection has ended.
  virtual void on_paused() {}
  // A refusal that retrying cannot change: the session ends next, with exit
  // code 1, after on_error with the same message.
  virtual void on_given_up(const Ending& /*why*/) {}
  // A join failed (timed out, or the service answered with an error): the
  // channel is joined again after `delay`, the connection staying up.
  virtual void on_rejoining(const std::string& /*channel*/, std::chrono::milliseconds /*delay*/) {}
  // A message is about to be handed to ezu_send under this id.
  virtual void on_sending(const std::string& /*client_id*/, const std::string& /*text*/) {}
  // ezu_send has returned (and, in queue mode, its events have been handed
  // out): `accepted` is its result.
  virtual void on_sent(const std::string& /*client_id*/, bool /*accepted*/) {}
  // Something the session cannot go on with; it gives up.
  virtual void on_error(const std::string& /*message*/) {}

 protected:
  ~SessionObserver() = default;
};

}  // namespace ezu::host
