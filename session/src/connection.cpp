// Every use of Boost.Beast's WebSocket stream lives in this file: it is
// costly to compile.
#include "connection.hpp"

#include "byte_stream.hpp"
#include "transport.hpp"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <utility>

namespace ezu::host {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using error_code = beast::error_code;

// Beast's handshake limit stays as a backstop behind the connection's
// deadlines; the heartbeat is the connection's own, so that its ping interval
// and its dead-connection timeout can be set apart.
websocket::stream_base::timeout websocket_timeouts() {
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
  timeouts.handshake_timeout = std::chrono::seconds(30);
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  return timeouts;
}

using Clock = net::steady_timer::clock_type;

std::string after(const char* what, std::chrono::milliseconds limit) {
  return std::string(what) + " timed out after " + std::to_string(limit.count()) + " ms";
}

class WebSocketConnection final : public Connection,
                                  public std::enable_shared_from_this<WebSocketConnection> {
 public:
  // Over TLS when `tls` is not null.
  WebSocketConnection(const Strand& strand, Url url, TlsContext tls, NameLookup lookup,
                      ConnectionLimits limits, Route route, Handlers handlers)
      : strand_(strand),
        url_(std::move(url)),
        lookup_(std::move(lookup)),
        limits_(limits),
        route_(std::move(route)),
        handlers_(std::move(handlers)),
        deadline_(strand),
        ping_timer_(strand),
        dead_timer_(strand),
        ws_(strand, std::move(tls)) {}

  void start() {
    auto self = shared_from_this();
    arm_deadline(limits_.open);
    opening_ = open_transport(ws_.next_layer(), strand_, url_, route_, lookup_, self,
                              [self](const Ending& failure) {
                                if (!self->giving_up_.message.empty())
                                  return self->end(self->giving_up_);
                                if (!failure.message.empty()) return self->end(failure);
                                self->start_websocket();
                              });
  }

  void write(std::string frame) override {
    if (!open_ || close_requested_ || ended_) return;
    outbox_.push_back(std::move(frame));
    if (!writing_) write_next();
  }

  void close() override {
    if (close_requested_ || ended_) return;
    close_requested_ = true;
    if (!open_) return give_up({EndCause::closed, "connecting abandoned"});
    arm_deadline(limits_.close);
    if (!writing_) start_close();
  }

 private:
  // One timer bounds the phase under way: the opening, then the closing.
  void arm_deadline(std::chrono::milliseconds limit) {
    deadline_.expires_after(limit);
    deadline_.async_wait([self = shared_from_this(), limit](error_code error) {
      // A wait replaced by a later one may complete without an error.
      if (error || self->ended_ || self->deadline_.expiry() > net::steady_timer::clock_type::now())
        return;
      if (!self->open_)
        return self->give_up({EndCause::timeout, after("opening the connection", limit)});
      self->end({EndCause::lost, after("closing", limit)});
    });
  }

  // Ends the opening at once: the step under way fails, no later step
  // begins, and the connection ends with `reason` when that step returns.
  void give_up(Ending reason) {
    giving_up_ = std::move(reason);
    if (const auto opening = opening_.lock()) opening->abandon();
    error_code ignored;
    ws_.next_layer().tcp().socket().close(ignored);
  }

  void start_websocket() {
    // Beast's own limits: pings when the peer is silent, and the backstops.
    ws_.next_layer().tcp().expires_never();
    ws_.set_option(websocket_timeouts());
    ws_.set_option(websocket::stream_base::decorator(
        [agent = route_.user_agent](websocket::request_type& request) {
          request.set(beast::http::field::user_agent, agent);
        }));
    // Pongs, pings and the service's close frame all show that it reads.
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard(); });
    ws_.read_message_max(read_limit);
    ws_.async_handshake(url_.host_header(), url_.target,
                        [self = shared_from_this()](error_code error) {
                          self->on_handshake(error);
                        });
  }

  void on_handshake(error_code error) {
    if (!giving_up_.message.empty()) return end(giving_up_);
    if (error) return end({EndCause::handshake, "WebSocket handshake: " + error.message()});
    open_ = true;
    deadline_.cancel();
    heard();
    schedule_ping();
    watch_for_silence(last_heard_ + limits_.dead_after);
    handlers_.opened();
    if (!ended_) read();
  }

  void heard() { last_heard_ = Clock::now(); }

  // One ping at a time, and none once closing: the close handshake is the
  // only control frame Beast lets this end send then.
  void schedule_ping() {
    ping_timer_.expires_after(limits_.ping_interval);
    ping_timer_.async_wait([self = shared_from_this()](error_code error) {
      if (error || self->ended_ || self->close_requested_) return;
      if (!self->pinging_) {
        self->pinging_ = true;
        self->ws_.async_ping({}, [self](error_code ping_error) {
          self->pinging_ = false;
          if (ping_error && !self->ended_ && !self->close_requested_)
            self->end({EndCause::lost, "sending a ping: " + ping_error.message()});
        });
      }
      self->schedule_ping();
    });
  }

  // The timer is moved on only when it fires, not on every frame: it then
  // waits for the rest of the timeout counted from the last frame heard.
  void watch_for_silence(Clock::time_point deadline) {
    dead_timer_.expires_at(deadline);
    dead_timer_.async_wait([self = shared_from_this()](error_code error) {
      if (error || self->ended_) return;
      const auto due = self->last_heard_ + self->limits_.dead_after;
      if (Clock::now() < due) return self->watch_for_silence(due);
      self->end({EndCause::dead, "nothing received for " +
                                     std::to_string(self->limits_.dead_after.count()) +
                                     " ms: the connection is dead"});
    });
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](error_code error, std::size_t) {
      self->on_read(error);
    });
  }

  void on_read(error_code error) {
    // During our close handshake the close operation reads on the read's
    // behalf and reports the outcome; the read itself is just abandoned.
    if (ended_ || (close_requested_ && error == net::error::operation_aborted)) return;
    if (error == websocket::error::closed)
      return close_requested_ ? end({EndCause::closed, "closed"}, true)
                              : end({EndCause::service_closed, closed_by_peer()});
    if (error == websocket::error::message_too_big)
      return end({EndCause::lost,
                  "a frame over the read limit of " + std::to_string(read_limit) + " bytes"});
    if (error)
      return end({EndCause::lost,
                  (close_requested_ ? "closing: " : "connection lost: ") + error.message()});
    heard();
    const std::string frame = beast::buffers_to_string(buffer_.data());
    buffer_.clear();
    // A large frame's buffer is not kept for the connection's lifetime.
    if (buffer_.capacity() > 65536) buffer_.shrink_to_fit();
    handlers_.received(frame, !ws_.got_text());
    if (!ended_) read();
  }

  std::string closed_by_peer() const {
    const auto& reason = ws_.reason();
    std::string text = "closed by the service (code " + std::to_string(reason.code);
    if (!reason.reason.empty()) text += ": " + std::string(reason.reason.data(), reason.reason.size());
    return text + ")";
  }

  void write_next() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(outbox_.front()),
                    [self = shared_from_this()](error_code error, std::size_t) {
                      self->on_write(error);
                    });
  }

  void on_write(error_code error) {
    writing_ = false;
    if (ended_) return;
    if (error) return end({EndCause::lost, "sending: " + error.message()});
    outbox_.pop_front();
    if (!outbox_.empty()) {
      write_next();
    } else if (close_requested_) {
      start_close();
    }
  }

  // Sends the close frame and waits for the service's, within the close
  // limit.
  void start_close() {
    ws_.async_close(websocket::close_code::normal,
                    [self = shared_from_this()](error_code error) {
                      if (error) return self->end({EndCause::lost, "closing: " + error.message()});
                      self->end({EndCause::closed, "closed"}, true);
                    });
  }

  void end(const Ending& reason, bool clean = false) {
    if (ended_) return;
    ended_ = true;
    outbox_.clear();
    deadline_.cancel();
    ping_timer_.cancel();
    dead_timer_.cancel();
    if (const auto opening = opening_.lock()) opening->abandon();
    error_code ignored;
    ws_.next_layer().tcp().socket().close(ignored);
    // The handlers hold their owner: release them with the last one.
    const Handlers handlers = std::exchange(handlers_, Handlers{});
    handlers.ended(reason, clean);
  }

  Strand strand_;
  Url url_;
  NameLookup lookup_;
  ConnectionLimits limits_;
  Route route_;
  Handlers handlers_;
  net::steady_timer deadline_;
  net::steady_timer ping_timer_;
  net::steady_timer dead_timer_;
  Clock::time_point last_heard_;
  websocket::stream<ByteStream> ws_;
  std::weak_ptr<TransportOpening> opening_;
  Ending giving_up_;  // why the opening is being abandoned
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  bool open_ = false;
  bool writing_ = false;
  bool pinging_ = false;
  bool close_requested_ = false;
  bool ended_ = false;
};

}  // namespace

std::shared_ptr<Connection> Connection::open(const Strand& strand, const Url& url,
                                             TlsContext tls,
                                             const NameLookup& lookup, ConnectionLimits limits,
                                             const Route& route, Handlers handlers) {
  auto connection = std::make_shared<WebSocketConnection>(
      strand, url, url.tls() ? std::move(tls) : nullptr, lookup, limits, route,
      std::move(handlers));
  connection->start();
  return connection;
}

}  // namespace ezu::host
