#pragma once

// One chat connection's host: a library client, its WebSocket connection and
// its timers, all on one strand. It connects, authenticates, joins the
// channel once ready (and again, with back-off, when a join fails), ticks
// the library every 50 ms, closes the connection when the library asks, and
// reconnects with back-off after any loss until quit() is called. Many
// sessions can share one io_context (and its threads): each keeps to its
// own strand.
#include "client.hpp"
#include "connection.hpp"
#include "name_lookup.hpp"
#include "reconnect_policy.hpp"
#include "scaled_clock.hpp"
#include "session_observer.hpp"
#include "strand.hpp"
#include "url.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ezu::host {

struct SessionSettings {
  Url url;
  std::string token;
  std::string channel;  // joined whenever the client becomes ready; empty: none
  Delivery mode = Delivery::callback;
  std::int64_t wait_ms = 10000;  // how long 10000 units of the library's clock last
  BackoffSettings backoff;
  // Required for wss://; one context may serve every session of a process.
  std::shared_ptr<boost::asio::ssl::context> tls;
  Recorder* recorder = nullptr;  // records every library call when set
  NameLookup lookup;             // null: system_lookup
  // The close limit also bounds quit(): it finishes within that time.
  ConnectionLimits limits;
};

class Session final : public std::enable_shared_from_this<Session>, private EventSink {
 public:
  // The observer must outlive the session.
  static std::shared_ptr<Session> create(boost::asio::io_context& io, SessionSettings settings,
                                         SessionObserver& observer);

  // Safe from any thread: each posts its work to the session's strand.
  // `finished` runs once, on the strand, when the session has ended after
  // quit() (exit code 0) or after an error it cannot go on with (1).
  void start(std::function<void(int exit_code)> finished);
  // Sends a chat message (up to its first NUL byte, if any) under a fresh
  // random id.
  void send(std::string text);
  // Sends messages in this order as one piece of work: a message sent on the
  // session's strand meanwhile (by an observer, say) comes before or after
  // them all, never between them, as it could between separate send() calls
  // made from another thread.
  void send(std::vector<std::string> texts);
  // Joins a channel, and rejoins it after reconnects; asked for before the
  // client is ready, it is joined once it is.
  void join(std::string channel);
  // Closes with a close handshake, then finishes, within the close limit
  // whatever the network does; send and join are ignored from then on.
  void quit();

  Session(boost::asio::io_context& io, SessionSettings settings, SessionObserver& observer);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

 private:
  void on_library_event(const char* name, const char* json) override;

  std::int64_t now() const { return clock_.now(); }
  void connect();
  void on_opened();
  void on_frame(const std::string& frame, bool binary);
  void on_ended(const std::string& reason, bool clean);
  void on_state(int state);
  void rejoin();
  void retry_join();
  void close_connection();
  void schedule_tick();
  void do_send(const std::string& text);
  void do_join(std::string channel);
  void do_quit();
  void fail(const std::string& message);
  void finish();

  Strand strand_;
  SessionSettings settings_;
  SessionObserver& observer_;
  ScaledClock clock_;
  Client client_;
  ReconnectPolicy policy_;
  ReconnectPolicy join_policy_;  // waits between joins that failed
  boost::asio::steady_timer tick_timer_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer join_timer_;
  std::shared_ptr<Connection> connection_;
  std::function<void(int)> finished_;
  std::optional<std::chrono::steady_clock::time_point> ready_at_;
  int state_ = EZU_STATE_DISCONNECTED;  // as the last "state" event said
  bool told_connected_ = false;  // ezu_connected accepted for this connection
  bool closing_ = false;
  bool quitting_ = false;
  bool done_ = false;
  int exit_code_ = 0;
};

}  // namespace ezu::host
