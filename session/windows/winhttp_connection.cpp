// The WebSocket connection on Windows, over WinHTTP's asynchronous WebSocket
// client: WinHTTP looks the name up, connects, goes through the proxy, makes
// and checks the TLS connection (against the session's own certificate
// authorities, when it has some, with trusted_roots.hpp) and answers the
// service's pings. Its callbacks are posted to the strand
// (winhttp_relay.hpp).
//
// WinHTTP sends no pings of its own and shows none of the service's to its
// caller, so a connection gone half-open is not found by a heartbeat here:
// the limits' ping interval and dead-connection timeout are unused.
#include "connection.hpp"

#include "trusted_roots.hpp"
#include "winhttp_relay.hpp"
#include "winhttp_text.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <optional>
#include <utility>

namespace ezu::host {
namespace {

namespace net = boost::asio;
using error_code = boost::system::error_code;

std::string after(const char* what, std::chrono::milliseconds limit) {
  return std::string(what) + " timed out after " + std::to_string(limit.count()) + " ms";
}

// The cause of a failed opening, from WinHTTP's error code.
EndCause opening_cause(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return EndCause::timeout;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return EndCause::tls;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return EndCause::handshake;
    default:
      return EndCause::unreachable;
  }
}

class WinHttpConnection final : public Connection,
                                public WinHttpUser,
                                public std::enable_shared_from_this<WinHttpConnection> {
 public:
  WinHttpConnection(const Strand& strand, Url url, TlsContext tls, ConnectionLimits limits,
                    Route route, Handlers handlers)
      : strand_(strand),
        url_(std::move(url)),
        tls_(std::move(tls)),
        limits_(limits),
        route_(std::move(route)),
        handlers_(std::move(handlers)),
        deadline_(strand) {}

  ~WinHttpConnection() override {
    if (relay_) relay_->detach();
  }

  void start() {
    relay_ = std::make_shared<Relay>(strand_, weak_from_this(), true);
    arm_deadline(limits_.open);
    if (const std::string failure = begin_request(); !failure.empty())
      post_end({EndCause::unreachable, failure});
  }

  void write(std::string frame) override {
    if (!open_ || close_requested_ || ended_) return;
    outbox_.push_back(std::move(frame));
    if (!writing_) write_next();
  }

  void close() override {
    if (close_requested_ || ended_) return;
    close_requested_ = true;
    if (!open_) return post_end({EndCause::closed, "connecting abandoned"});
    arm_deadline(limits_.close);
    // Begun from a handler of its own: WinHTTP may complete the close on its
    // thread at once, and what the caller posts after this call (the reason
    // it closes, say) must reach the strand first, as with Asio's own
    // completions.
    if (!writing_)
      net::post(strand_, [self = shared_from_this()] {
        if (!self->ended_) self->start_close();
      });
  }

  // On the strand: what WinHTTP reported.
  void completed(const Completion& completion) override {
    // An opening given up has its end posted already.
    if (ended_ || (close_requested_ && !open_)) return;
    switch (completion.status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        on_sent();
        break;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        upgrade();
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        on_read(completion);
        break;
      case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
        on_write();
        break;
      case WINHTTP_CALLBACK_STATUS_CLOSE_COMPLETE:
        if (peer_closed_) return end(*peer_closed_);
        end({EndCause::closed, "closed"}, true);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        on_error(completion.error);
        break;
      default:
        break;
    }
  }

 private:
  // Starts the upgrade request. Returns what failed, or nothing.
  std::string begin_request() {
    if (std::string failure = open_request(handles_, url_, L"GET", route_, tls_.get());
        !failure.empty())
      return failure;
    if (!WinHttpSetOption(handles_.request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
      return "WinHTTP: " + describe_error(GetLastError());
    const DWORD_PTR context = relay_->context_for();
    if (!WinHttpSendRequest(handles_.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, context)) {
      Relay::release(context);
      return "connecting to " + url_.host_header() + ": " + describe_error(GetLastError());
    }
    return {};
  }

  // The upgrade request is sent (it carries nothing the service must not
  // see: the token goes once the connection is open); the server's
  // certificate is checked before its answer is read.
  void on_sent() {
    if (const std::string refusal = server_certificate_refusal(handles_.request, tls_.get(), url_);
        !refusal.empty())
      return end({EndCause::tls, "connecting to " + url_.host_header() + ": " + refusal});
    if (!WinHttpReceiveResponse(handles_.request, nullptr)) fail_opening(GetLastError());
  }

  void upgrade() {
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(handles_.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    // WinHTTP gave the proxy the credentials, if it had any, and the proxy
    // still wants them.
    if (status == HTTP_STATUS_PROXY_AUTH_REQ)
      return end({EndCause::unreachable,
                  "the proxy refused the request: HTTP 407, its credentials were not accepted"});
    if (status != HTTP_STATUS_SWITCH_PROTOCOLS)
      return end({EndCause::handshake, "WebSocket handshake: the service answered HTTP " +
                                           std::to_string(status)});
    const DWORD_PTR context = relay_->context_for();
    handles_.websocket = WinHttpWebSocketCompleteUpgrade(handles_.request, context);
    if (!handles_.websocket) {
      Relay::release(context);
      return end({EndCause::handshake, "WebSocket handshake: " + describe_error(GetLastError())});
    }
    handles_.close_request();
    open_ = true;
    deadline_.cancel();
    handlers_.opened();
    if (!ended_) read();
  }

  void fail_opening(DWORD error) {
    end({opening_cause(error), "connecting to " + url_.host_header() + ": " + describe_error(error)});
  }

  void on_error(DWORD error) {
    if (!open_) return fail_opening(error);
    // Under way when this end began the close handshake, a read or write is
    // cancelled; the close reports the outcome.
    if (close_requested_ && error == ERROR_WINHTTP_OPERATION_CANCELLED) return;
    if (close_requested_) return end(closing_failed("closing: " + describe_error(error)));
    end({EndCause::lost, "connection lost: " + describe_error(error)});
  }

  // One timer bounds the phase under way: the opening, then the closing.
  void arm_deadline(std::chrono::milliseconds limit) {
    deadline_.expires_after(limit);
    deadline_.async_wait([self = shared_from_this(), limit](error_code error) {
      if (error || self->ended_ || self->deadline_.expiry() > net::steady_timer::clock_type::now())
        return;
      if (!self->open_) return self->end({EndCause::timeout, after("opening the connection", limit)});
      self->end(self->closing_failed(after("closing", limit)));
    });
  }

  void read() {
    const DWORD error = WinHttpWebSocketReceive(handles_.websocket, relay_->inbox.data(),
                                                static_cast<DWORD>(relay_->inbox.size()), nullptr,
                                                nullptr);
    if (error != NO_ERROR) end({EndCause::lost, "connection lost: " + describe_error(error)});
  }

  void on_read(const Completion& completion) {
    if (completion.type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
      if (close_requested_) return;  // the close handshake completes on its own
      return answer_close();
    }
    message_.append(relay_->inbox.data(), completion.bytes);
    if (message_.size() > read_limit)
      return end({EndCause::lost,
                  "a frame over the read limit of " + std::to_string(read_limit) + " bytes"});
    const bool binary = completion.type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
    if (binary || completion.type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
      const std::string frame = std::exchange(message_, std::string());
      if (!close_requested_) handlers_.received(frame, binary);
    }
    if (!ended_) read();
  }

  std::string closed_by_peer() const {
    USHORT code = 0;
    std::string reason(WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH, '\0');
    DWORD length = 0;
    WinHttpWebSocketQueryCloseStatus(handles_.websocket, &code, reason.data(),
                                     static_cast<DWORD>(reason.size()), &length);
    reason.resize(length);
    std::string text = "closed by the service (code " + std::to_string(code);
    if (!reason.empty()) text += ": " + reason;
    return text + ")";
  }

  void write_next() {
    writing_ = true;
    relay_->outbox = std::move(outbox_.front());
    outbox_.pop_front();
    const DWORD error = WinHttpWebSocketSend(
        handles_.websocket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE, relay_->outbox.data(),
        static_cast<DWORD>(relay_->outbox.size()));
    if (error != NO_ERROR) end({EndCause::lost, "sending: " + describe_error(error)});
  }

  void on_write() {
    writing_ = false;
    if (!outbox_.empty()) {
      write_next();
    } else if (close_requested_) {
      start_close();
    }
  }

  // Sends the close frame and waits for the service's, within the close
  // limit.
  void start_close() {
    const DWORD error = WinHttpWebSocketClose(
        handles_.websocket, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
    if (error != NO_ERROR) end(closing_failed("closing: " + describe_error(error)));
  }

  // The service began the close handshake: its close frame is answered, as
  // Beast answers it on the other platforms, so that the service need not
  // wait for its own time limit; the connection then ends as the service
  // closed it. Writes waiting are dropped: the service reads no more.
  void answer_close() {
    peer_closed_ = Ending{EndCause::service_closed, closed_by_peer()};
    close_requested_ = true;
    outbox_.clear();
    arm_deadline(limits_.close);
    if (!writing_) start_close();
  }

  // How a closing that cannot finish ends: as the service closed it, when it
  // began the handshake, otherwise as a lost connection saying `what`.
  Ending closing_failed(std::string what) const {
    return peer_closed_.value_or(Ending{EndCause::lost, std::move(what)});
  }

  // Ends the connection from the strand, after the current call returns.
  void post_end(Ending reason) {
    net::post(strand_, [self = shared_from_this(), reason = std::move(reason)] { self->end(reason); });
  }

  void end(const Ending& reason, bool clean = false) {
    if (ended_) return;
    ended_ = true;
    outbox_.clear();
    deadline_.cancel();
    relay_->detach();
    handles_.close_all();
    // The handlers hold their owner: release them with the last one.
    const Handlers handlers = std::exchange(handlers_, Handlers{});
    handlers.ended(reason, clean);
  }

  Strand strand_;
  Url url_;
  TlsContext tls_;  // null for the system's store
  ConnectionLimits limits_;
  Route route_;
  Handlers handlers_;
  net::steady_timer deadline_;
  Handles handles_;
  std::shared_ptr<Relay> relay_;
  std::string message_;  // the fragments of the message being read
  std::deque<std::string> outbox_;
  bool open_ = false;
  bool writing_ = false;
  bool close_requested_ = false;
  bool ended_ = false;
  std::optional<Ending> peer_closed_;  // the service's close, when it began the handshake
};

}  // namespace

std::shared_ptr<Connection> Connection::open(const Strand& strand, const Url& url, TlsContext tls,
                                             // The shared interface's; unused here.
                                             const NameLookup&, ConnectionLimits limits,
                                             const Route& route, Handlers handlers) {
  auto connection = std::make_shared<WinHttpConnection>(strand, url, std::move(tls), limits,
                                                        route, std::move(handlers));
  connection->start();
  return connection;
}

}  // namespace ezu::host
