#pragma once

// One chat connection's host: a library client, its WebSocket connection and
// its timers, all on one strand. It connects, authenticates, joins the
// channel once ready (and again, with back-off, when a join fails), ticks
// the library every 50 ms, closes the connection when the library asks, and
// reconnects with back-off after any loss until quit() is called or a
// refusal that retrying cannot change (the token, or chat the client cannot
// read) makes it give up. Many sessions can share one io_context (and its
// threads): each keeps to its own strand.
//
// The game's thread calls the library directly through send_now() and
// join_now(), to get its verdict at once: every library call, on the
// strand or off it, holds the client's mutex, and the frames a call off the
// strand produces are written by the strand, in the order the library
// produced them.
#include "client.hpp"
#include "connection.hpp"
#include "ending.hpp"
#include "name_lookup.hpp"
#include "reconnect_policy.hpp"
#include "scaled_clock.hpp"
#include "session_observer.hpp"
#include "strand.hpp"
#include "tls.hpp"
#include "url.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
  TlsContext tls;
  // Records every library call when set; shared with whoever made it.
  std::shared_ptr<Recorder> recorder;
  NameLookup lookup;             // null: system_lookup
  // The close limit also bounds quit(): it finishes within that time.
  ConnectionLimits limits;
  Route route;  // a proxy, and the user agent
};

class Session final : public std::enable_shared_from_this<Session>, private EventSink {
 public:
  // The observer must outlive the session.
  static std::shared_ptr<Session> create(boost::asio::io_context& io, SessionSettings settings,
                                         SessionObserver& observer);

  // Replaces the settings, before start() only, on the thread that made the
  // session.
  void configure(SessionSettings settings);

  // Keeps `owner` alive for as long as the session: an observer that must
  // outlive it, when whoever made the session may let go of it first.
  void keep_alive(std::shared_ptr<void> owner) { owner_ = std::move(owner); }

  // Safe from any thread: each posts its work to the session's strand.
  // `finished` runs once, on the strand, when the session has ended: after
  // quit() (exit code 0), or after giving up (1; the observer's on_given_up
  // said why just before).
  void start(std::function<void(int exit_code)> finished);
  // Closes with a close handshake, then finishes, within the close limit
  // whatever the network does.
  void quit();
  // Closes with a close handshake and stops reconnecting until resume();
  // the observer's on_paused follows once the connection has ended.
  void pause();
  // Connects again at once after pause().
  void resume();

  // Any thread, without waiting on the network. The token is used by every
  // connection opened from then on.
  void set_token(std::string token);
  // Any thread: ezu_send at once under `client_id`; returns the library's
  // verdict. The library's events reach the observer on the calling thread.
  bool send_now(const char* text, const char* client_id);
  // Any thread: makes `channel` the one kept joined: joined at once when the
  // client is ready, otherwise once it is, and again after every reconnect.
  // Returns the library's verdict (true when it is to be joined once ready).
  bool join_now(const char* channel);
  // Any thread: the channel kept joined.
  std::string channel();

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
  void on_ended(const Ending& ending);
  void on_state(int state);
  void note_refusal(const char* json);
  void rejoin();
  void retry_join();
  void join_kept_channel();
  void close_connection(EndCause cause);
  void write_outgoing();
  void schedule_tick();
  void do_pause();
  void do_resume();
  void do_quit();
  void give_up(Ending why);
  void finish();

  Strand strand_;
  std::shared_ptr<void> owner_;
  SessionSettings settings_;
  SessionObserver& observer_;
  ScaledClock clock_;
  // Held by every library call and by what those calls read and write:
  // the token, the channel, the state and the frames not yet written.
  std::mutex client_mutex_;
  Client client_;
  std::vector<std::string> outgoing_;  // frames from calls off the strand
  ReconnectPolicy policy_;
  ReconnectPolicy join_policy_;  // waits between joins that failed
  boost::asio::steady_timer tick_timer_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer join_timer_;
  std::shared_ptr<Connection> connection_;
  std::function<void(int)> finished_;
  std::optional<std::chrono::steady_clock::time_point> ready_at_;
  int state_ = EZU_STATE_DISCONNECTED;  // as the last "state" event said
  int attempt_ = 0;                     // attempts since the last that was ready
  bool told_connected_ = false;  // ezu_connected accepted for this connection
  bool receiving_ = false;       // inside ezu_receive
  std::string refusal_;          // the last "error" or "close" reason seen
  std::optional<Ending> closing_;  // why this end is closing the connection
  std::optional<Ending> given_up_;
  bool paused_ = false;
  bool resume_when_ended_ = false;
  bool quitting_ = false;
  bool done_ = false;
  int exit_code_ = 0;
};

}  // namespace ezu::host
