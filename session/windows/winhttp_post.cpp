// HTTP POST on Windows, over WinHTTP: the pairing requests. WinHTTP looks the
// name up, connects and checks the TLS certificate against the system's
// store, or the session's own certificate authorities do (trusted_roots.hpp).
#include "http_client.hpp"

#include "trusted_roots.hpp"
#include "winhttp_relay.hpp"
#include "winhttp_text.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <utility>

namespace ezu::host {
namespace {

namespace net = boost::asio;

constexpr std::size_t response_body_limit = 1048576;
// Connecting and sending, then reading the answer: each bounded, as on the
// other platforms.
constexpr std::chrono::seconds open_limit{10};
constexpr std::chrono::seconds exchange_limit{10};

class WinHttpPost final : public WinHttpUser, public std::enable_shared_from_this<WinHttpPost> {
 public:
  WinHttpPost(const Strand& strand, Url url, Route route, TlsContext tls,
              std::function<void(HttpResponse)> done)
      : url_(std::move(url)),
        route_(std::move(route)),
        tls_(std::move(tls)),
        done_(std::move(done)),
        deadline_(strand),
        strand_(strand) {}

  ~WinHttpPost() override {
    // Covers a request destroyed without finish, for example when its queued handlers are dropped.
    // Detaching comes before the members go, because closing handles_ makes WinHTTP call back once
    // more.
    if (relay_) relay_->detach();
  }

  void start(std::string body) {
    relay_ = std::make_shared<Relay>(strand_, weak_from_this(), false);
    relay_->outbox = std::move(body);
    // The pending wait holds this request until it finishes.
    arm_deadline(open_limit);
    std::string failure = open_request(handles_, url_, L"POST", route_, tls_.get());
    if (!failure.empty()) return finish_later(std::move(failure));
    const DWORD_PTR context = relay_->context_for();
    const auto size = static_cast<DWORD>(relay_->outbox.size());
    // The body waits for the server's certificate to be checked, when this
    // end checks it; otherwise it goes with the headers, and WinHTTP can send
    // it again after a demand for credentials.
    const DWORD sent = checks_roots(tls_.get(), url_) ? 0 : size;
    if (!WinHttpSendRequest(handles_.request, L"Content-Type: application/json\r\n",
                            static_cast<DWORD>(-1L), relay_->outbox.data(), sent, size, context)) {
      Relay::release(context);
      finish_later(describe_error(GetLastError()));
    }
  }

  void completed(const Completion& completion) override {
    if (!done_) return;
    switch (completion.status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        on_sent();
        break;
      case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
        receive();
        break;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        on_headers();
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        on_read(completion.bytes);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        finish(describe_error(completion.error));
        break;
      default:
        break;
    }
  }

 private:
  void arm_deadline(std::chrono::seconds limit) {
    deadline_.expires_after(limit);
    deadline_.async_wait([self = shared_from_this(), limit](boost::system::error_code error) {
      // Re-arming or cancelling gives the old wait an error. A wait that had already expired and
      // was queued gets none, but then the expiry has moved into the future and shows it is stale.
      if (error || self->deadline_.expiry() > net::steady_timer::clock_type::now()) return;
      self->finish("no answer within " + std::to_string(limit.count()) + " s");
    });
  }

  // The request is sent, or only its headers when the server's certificate
  // is checked here: then the body follows once it passes.
  void on_sent() {
    if (!checks_roots(tls_.get(), url_)) return receive();
    if (std::string refusal = server_certificate_refusal(handles_.request, tls_.get(), url_);
        !refusal.empty())
      return finish(refusal);
    if (!WinHttpWriteData(handles_.request, relay_->outbox.data(),
                          static_cast<DWORD>(relay_->outbox.size()), nullptr))
      finish(describe_error(GetLastError()));
  }

  void receive() {
    arm_deadline(exchange_limit);
    if (!WinHttpReceiveResponse(handles_.request, nullptr)) finish(describe_error(GetLastError()));
  }

  void on_headers() {
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(handles_.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    response_.status = status;
    read();
  }

  void read() {
    if (!WinHttpReadData(handles_.request, relay_->inbox.data(),
                         static_cast<DWORD>(relay_->inbox.size()), nullptr))
      finish(describe_error(GetLastError()));
  }

  void on_read(DWORD bytes) {
    if (bytes == 0) return finish({});  // the whole body is here
    // Must be copied before the next read, which writes over the same inbox.
    response_.body.append(relay_->inbox.data(), bytes);
    // Checked after appending, so the body can pass the limit by less than one inbox. Sixteen full
    // reads of 65536 bytes make exactly 1048576 and pass; one byte more fails.
    if (response_.body.size() > response_body_limit)
      return finish("the answer is over " + std::to_string(response_body_limit) + " bytes");
    read();
  }

  void finish_later(std::string error) {
    // Posting keeps `done` from running inside http_post, before the caller has it back.
    net::post(strand_, [self = shared_from_this(), error = std::move(error)] { self->finish(error); });
  }

  // Calls `done` once: with the response, or with `error` and none.
  void finish(const std::string& error) {
    if (!done_) return;
    // Emptying done_ first makes a later finish or completion return at once, and the local copy
    // stays valid while it runs.
    const auto done = std::exchange(done_, nullptr);
    deadline_.cancel();
    // Before the closing, so that callbacks set off by it post nothing.
    relay_->detach();
    handles_.close_all();
    if (!error.empty()) return done({error, 0, {}});
    done(std::move(response_));
  }

  Url url_;
  Route route_;
  TlsContext tls_;  // null for the system's store
  std::function<void(HttpResponse)> done_;
  net::steady_timer deadline_;
  Strand strand_;
  Handles handles_;
  std::shared_ptr<Relay> relay_;
  HttpResponse response_;
};

}  // namespace

void http_post(const Strand& strand, const Url& url, std::string body, const Route& route,
               TlsContext tls,
               // The shared interface's; unused here.
               const NameLookup&, std::function<void(HttpResponse)> done) {
  std::make_shared<WinHttpPost>(strand, url, route, std::move(tls), std::move(done))
      ->start(std::move(body));
}

}  // namespace ezu::host
