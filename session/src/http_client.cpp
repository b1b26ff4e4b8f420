// Every use of Boost.Beast's HTTP messages lives in this file: they are
// costly to compile.
#include "http_client.hpp"

#include "byte_stream.hpp"
#include "transport.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <utility>

namespace ezu::host {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using error_code = beast::error_code;

constexpr std::uint64_t response_body_limit = 1048576;
// Deadlines: one for opening the connection, one for the request and its
// response.
constexpr std::chrono::seconds open_limit{10};
constexpr std::chrono::seconds exchange_limit{10};

// One request from connecting to answer: start, send, receive and finish follow one another, and a
// failure on the way goes straight to finish. Nothing else owns the object, so each pending step
// holds a shared_ptr to it, and it goes away with the last of them.
class Post final : public std::enable_shared_from_this<Post> {
 public:
  // Over TLS when `tls` is not null.
  Post(const Strand& strand, Url url, std::string body, Route route, TlsContext tls,
       NameLookup lookup, std::function<void(HttpResponse)> done)
      : strand_(strand),
        url_(std::move(url)),
        route_(std::move(route)),
        lookup_(std::move(lookup)),
        done_(std::move(done)),
        stream_(strand, std::move(tls)),
        deadline_(strand) {
    request_.method(http::verb::post);
    request_.target(url_.target);
    request_.set(http::field::host, url_.host_header());
    request_.set(http::field::user_agent, route_.user_agent);
    request_.set(http::field::content_type, "application/json");
    request_.body() = std::move(body);
    // Sets Content-Length from the body, so it has to come after the body is in place.
    request_.prepare_payload();
    // A body over the limit makes the read fail, so it reaches the caller as an error and not as
    // shortened text.
    parser_.body_limit(response_body_limit);
  }

  void start() {
    auto self = shared_from_this();
    // The opening has no time limit of its own: it is abandoned at the
    // deadline, whichever step it is in.
    auto opening = open_transport(stream_, strand_, url_, route_, lookup_, self,
                                  [self](const Ending& failure) {
                                    // An abandoned opening reports this message like any other
                                    // failure. Only the deadline below abandons it, so the text is
                                    // replaced by one that names the host and the limit.
                                    if (failure.message == opening_abandoned)
                                      return self->finish({self->timed_out(), 0, {}});
                                    if (!failure.message.empty())
                                      return self->finish({failure.message, 0, {}});
                                    // An empty message means the connection is open.
                                    self->send();
                                  });
    deadline_.expires_after(open_limit);
    // The weak pointer keeps the timer from prolonging the life of an opening that has ended. An
    // error here means the wait was cancelled, as send() does, and then nothing is abandoned.
    deadline_.async_wait([weak = std::weak_ptr(opening)](error_code error) {
      if (const auto abandoned = weak.lock(); abandoned && !error) abandoned->abandon();
    });
  }

 private:
  std::string timed_out() const {
    return "connecting to " + url_.host_header() + ": no connection within " +
           std::to_string(open_limit.count()) + " s";
  }

  void send() {
    deadline_.cancel();
    // Set once and not renewed in receive(), so the limit covers both directions: a request that
    // takes 4 s to write leaves 6 s for the response. Running out shows up as the error of the
    // write or read then pending.
    stream_.tcp().expires_after(exchange_limit);
    http::async_write(stream_, request_,
                      [self = shared_from_this()](error_code error, std::size_t) {
                        if (error)
                          return self->finish({"sending the request: " + error.message(), 0, {}});
                        self->receive();
                      });
  }

  void receive() {
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](error_code error, std::size_t) {
                       if (error)
                         return self->finish({"reading the response: " + error.message(), 0, {}});
                       const auto& response = self->parser_.get();
                       // Any status counts as a response here: a 404 arrives with an empty error,
                       // its status and its body, for the caller to judge.
                       self->finish({{}, response.result_int(), response.body()});
                     });
  }

  // The exchange is over: the connection is of no further use, and a TLS
  // shutdown would only wait for the peer.
  void finish(HttpResponse response) {
    error_code ignored;
    stream_.tcp().socket().close(ignored);
    // Emptying done_ first releases what it captured as soon as the call returns. finish() is good
    // for one call only, since an empty function throws when called.
    std::exchange(done_, nullptr)(std::move(response));
  }

  Strand strand_;
  Url url_;
  Route route_;
  NameLookup lookup_;
  std::function<void(HttpResponse)> done_;
  ByteStream stream_;
  net::steady_timer deadline_;
  // The buffer, request and parser are members because the asynchronous calls only refer to them
  // and need them until their callbacks run.
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response_parser<http::string_body> parser_;
};

}  // namespace

void http_post(const Strand& strand, const Url& url, std::string body, const Route& route,
               TlsContext tls, const NameLookup& lookup,
               std::function<void(HttpResponse)> done) {
  // A plain http URL drops the context even when the caller gave one, since Post takes null to
  // mean no TLS.
  std::make_shared<Post>(strand, url, std::move(body), route, url.tls() ? std::move(tls) : nullptr,
                         lookup, std::move(done))
      ->start();
}

}  // namespace ezu::host
