#pragma once

#include "client.hpp"
#include "ending.hpp"
#include "url.hpp"

#include <chrono>
#include <string>

namespace ezu::host {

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
  virtual void on_reconnecting(std::chrono::milliseconds /*delay*/, const Ending& /*why*/) {}
  // After pause(), once the connection has ended.
  virtual void on_paused() {}
  // A refusal that retrying cannot change: the session ends next, with exit
  // code 1.
  virtual void on_given_up(const Ending& /*why*/) {}
  // A join failed (timed out, or the service answered with an error): the
  // channel is joined again after `delay`, the connection staying up.
  virtual void on_rejoining(const std::string& /*channel*/, std::chrono::milliseconds /*delay*/) {}

 protected:
  ~SessionObserver() = default;
};

}  // namespace ezu::host
