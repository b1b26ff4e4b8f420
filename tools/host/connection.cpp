// Every use of Boost.Beast's WebSocket stream lives in this file: it is
// costly to compile.
#include "connection.hpp"

#include "transport.hpp"

#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <utility>

namespace ezu::host {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

// Beast's suggested client timeouts serve as the base, and the fields set here override them.
// Without the keep-alive pings a healthy but quiet connection would be dropped after 30 seconds of
// silence.
websocket::stream_base::timeout websocket_timeouts() {
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
  timeouts.handshake_timeout = handshake_timeout;
  timeouts.idle_timeout = idle_timeout;
  timeouts.keep_alive_pings = true;
  return timeouts;
}

// Layer is the stream under the WebSocket, plain TCP or TLS. Each pending operation's handler
// holds a shared_ptr to the object, which keeps it alive until the last one has run. The flags
// need no lock because everything runs on one strand, so callers of write() and close() must be on
// it too.
template <class Layer>
class WebSocketConnection final : public Connection,
                                  public std::enable_shared_from_this<WebSocketConnection<Layer>> {
 public:
  template <class... LayerArguments>
  WebSocketConnection(const Strand& strand, Url url, std::shared_ptr<net::ssl::context> context,
                      Handlers handlers, LayerArguments&... layer)
      : url_(std::move(url)),
        context_(std::move(context)),
        handlers_(std::move(handlers)),
        resolver_(strand),
        resolve_timer_(strand),
        ws_(strand, layer...) {}

  // Separate from the constructor because shared_from_this() works only once a shared_ptr owns the
  // object.
  void start() {
    auto self = this->shared_from_this();
    open_transport(ws_.next_layer(), resolver_, resolve_timer_, url_, self,
                   [self](const std::string& failure) {
                     // Tested before the failure, since close() makes the step under way fail and
                     // that error would hide the real reason. It also catches a step that
                     // succeeded just before close() was called.
                     if (self->close_requested_) return self->end("connecting abandoned");
                     if (!failure.empty()) return self->end(failure);
                     self->start_websocket();
                   });
  }

  void write(std::string frame) override {
    if (!open_ || close_requested_ || ended_) return;
    outbox_.push_back(std::move(frame));
    // The stream allows one write at a time. While one is under way the frame just waits, and
    // on_write() takes it up.
    if (!writing_) write_next();
  }

  // Three cases: not yet open, the connecting step is aborted; open and idle, the close handshake
  // starts now; open and writing, on_write() starts it once the queue is empty.
  void close() override {
    if (close_requested_ || ended_) return;
    close_requested_ = true;
    if (!open_) {
      // Whichever step is under way fails at once and ends the connection.
      resolver_.cancel();
      error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
    } else if (!writing_) {
      start_close();
    }
  }

 private:
  void start_websocket() {
    // From here on the WebSocket stream keeps its own time limits.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket_timeouts());
    ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
      request.set(beast::http::field::user_agent, "ezu-chat");
    }));
    // A longer message makes the read fail with message_too_big, which on_read() turns into a
    // reason of its own.
    ws_.read_message_max(read_limit);
    ws_.async_handshake(url_.host_header(), url_.target,
                        [self = this->shared_from_this()](error_code error) {
                          self->on_handshake(error);
                        });
  }

  void on_handshake(error_code error) {
    if (close_requested_) return end("connecting abandoned");
    if (error) return end("WebSocket handshake: " + error.message());
    // Set before the handler runs, so that it can already call write(); otherwise its frames would
    // be dropped.
    open_ = true;
    handlers_.opened();
    if (!ended_) read();
  }

  // The read also handles the peer's pings, pongs and close frame, so one has to be pending even
  // when no message is expected.
  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](error_code error, std::size_t) {
      self->on_read(error);
    });
  }

  void on_read(error_code error) {
    // During our close handshake the close operation reads on the read's
    // behalf and reports the outcome; the read itself is just abandoned.
    if (ended_ || (close_requested_ && error == net::error::operation_aborted)) return;
    // The peer's close frame completes the handshake when this end began it, which counts as
    // clean. Otherwise the peer ended the connection, and its code and reason are reported.
    if (error == websocket::error::closed)
      return close_requested_ ? end("closed", true) : end(closed_by_peer());
    if (error == websocket::error::message_too_big)
      return end("a frame over the read limit of " + std::to_string(read_limit) + " bytes");
    if (error) return end((close_requested_ ? "closing: " : "connection lost: ") + error.message());
    const std::string frame = beast::buffers_to_string(buffer_.data());
    // async_read appends to the buffer: without this the next message would begin with the present
    // one.
    buffer_.clear();
    // A large frame's buffer is not kept for the connection's lifetime.
    if (buffer_.capacity() > 65536) buffer_.shrink_to_fit();
    handlers_.received(frame);
    // The next read starts after the handler has returned, so messages are handed over one by one,
    // in order.
    if (!ended_) read();
  }

  // With code 1001 and the reason "restart" this gives "closed by the service (code 1001:
  // restart)"; without a reason, "closed by the service (code 1001)".
  std::string closed_by_peer() const {
    const auto& reason = ws_.reason();
    std::string text = "closed by the service (code " + std::to_string(reason.code);
    if (!reason.reason.empty()) text += ": " + std::string(reason.reason.data(), reason.reason.size());
    return text + ")";
  }

  void write_next() {
    writing_ = true;
    ws_.text(true);
    // The buffer only refers to the string, so the frame stays at the front of the queue until
    // on_write() removes it. A push_back on a deque leaves references to its elements valid, so
    // write() can queue more meanwhile.
    ws_.async_write(net::buffer(outbox_.front()),
                    [self = this->shared_from_this()](error_code error, std::size_t) {
                      self->on_write(error);
                    });
  }

  void on_write(error_code error) {
    writing_ = false;
    // end() has emptied the queue by then, and pop_front() on an empty deque is undefined.
    if (ended_) return;
    if (error) return end("sending: " + error.message());
    outbox_.pop_front();
    // If close() comes while the first of two frames is being sent, the second still goes out, and
    // only then does the close handshake start.
    if (!outbox_.empty()) {
      write_next();
    } else if (close_requested_) {
      start_close();
    }
  }

  // Sends the close frame and waits for the service's, within the
  // handshake time limit.
  void start_close() {
    ws_.async_close(websocket::close_code::normal,
                    [self = this->shared_from_this()](error_code error) {
                      if (error) return self->end("closing: " + error.message());
                      self->end("closed", true);
                    });
  }

  void end(const std::string& reason, bool clean = false) {
    // A failing connection can report through the read, the write and the close alike; the first
    // reason counts and the rest are ignored.
    if (ended_) return;
    ended_ = true;
    outbox_.clear();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    // The handlers hold their owner: release them with the last one.
    const Handlers handlers = std::exchange(handlers_, Handlers{});
    handlers.ended(reason, clean);
  }

  Url url_;
  std::shared_ptr<net::ssl::context> context_;
  Handlers handlers_;
  tcp::resolver resolver_;
  net::steady_timer resolve_timer_;
  websocket::stream<Layer> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  bool open_ = false;
  bool writing_ = false;
  bool close_requested_ = false;
  bool ended_ = false;
};

}  // namespace

std::shared_ptr<Connection> Connection::open(const Strand& strand, const Url& url,
                                             std::shared_ptr<net::ssl::context> tls,
                                             Handlers handlers) {
  if (url.tls()) {
    // The reference is to the context itself, not to the pointer, so it stays valid when the
    // pointer moves into the connection. A null tls is not allowed here.
    auto& context = *tls;
    auto connection = std::make_shared<WebSocketConnection<TlsLayer>>(
        strand, url, std::move(tls), std::move(handlers), context);
    connection->start();
    return connection;
  }
  auto connection =
      std::make_shared<WebSocketConnection<PlainLayer>>(strand, url, nullptr, std::move(handlers));
  connection->start();
  return connection;
}

}  // namespace ezu::host
