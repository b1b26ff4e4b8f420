// Every use of Boost.Beast's HTTP messages lives in this file: they are
// costly to compile.
#include "http_client.hpp"

#include "transport.hpp"

#include <boost/beast/http.hpp>

#include <utility>

namespace ezu::host {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

// A longer body makes the read fail, and the caller gets an error instead of a cut-off response.
constexpr std::uint64_t response_body_limit = 1048576;

// One request and its response, used once: start(), send(), receive(), then finish(), each begun
// by the completion of the one before. Nobody outside keeps a pointer to it; the pending handlers
// own it, and it is destroyed when the last of them is gone.
template <class Layer>
class Post final : public std::enable_shared_from_this<Post<Layer>> {
 public:
  template <class... LayerArguments>
  Post(const Strand& strand, Url url, std::string body, std::shared_ptr<net::ssl::context> context,
       std::function<void(HttpResponse)> done, LayerArguments&... layer)
      : url_(std::move(url)),
        context_(std::move(context)),
        done_(std::move(done)),
        resolver_(strand),
        resolve_timer_(strand),
        stream_(strand, layer...) {
    request_.method(http::verb::post);
    request_.target(url_.target);
    request_.set(http::field::host, url_.host_header());
    request_.set(http::field::user_agent, "ezu-chat");
    request_.set(http::field::content_type, "application/json");
    request_.body() = std::move(body);
    // Sets Content-Length from the body, so it has to come after the body is in place.
    request_.prepare_payload();
    parser_.body_limit(response_body_limit);
  }

  void start() {
    auto self = this->shared_from_this();
    open_transport(stream_, resolver_, resolve_timer_, url_, self,
                   [self](const std::string& failure) {
                     // Status 0 marks an exchange that brought no complete HTTP response; the
                     // error text then says at which step it failed.
                     if (!failure.empty()) return self->finish({failure, 0, {}});
                     self->send();
                   });
  }

 private:
  void send() {
    // Sending and receiving each set the limit anew, so after connecting the two together can take
    // up to 20 seconds.
    beast::get_lowest_layer(stream_).expires_after(connect_timeout);
    http::async_write(stream_, request_,
                      [self = this->shared_from_this()](error_code error, std::size_t) {
                        if (error)
                          return self->finish({"sending the request: " + error.message(), 0, {}});
                        self->receive();
                      });
  }

  void receive() {
    beast::get_lowest_layer(stream_).expires_after(connect_timeout);
    http::async_read(stream_, buffer_, parser_,
                     [self = this->shared_from_this()](error_code error, std::size_t) {
                       if (error)
                         return self->finish({"reading the response: " + error.message(), 0, {}});
                       // Any status counts as a completed exchange here: a 404 is passed on with
                       // an empty error, status 404 and its body, and the caller judges it.
                       const auto& response = self->parser_.get();
                       self->finish({{}, response.result_int(), response.body()});
                     });
  }

  // The exchange is over: the connection is of no further use, and a TLS
  // shutdown would only wait for the peer.
  void finish(HttpResponse response) {
    error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
    // Emptying done_ as it is called releases whatever the callback captured as soon as it
    // returns. It also means that finish() can run only once, as calling an empty std::function
    // throws.
    std::exchange(done_, nullptr)(std::move(response));
  }

  Url url_;
  std::shared_ptr<net::ssl::context> context_;
  std::function<void(HttpResponse)> done_;
  tcp::resolver resolver_;
  net::steady_timer resolve_timer_;
  Layer stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response_parser<http::string_body> parser_;
};

}  // namespace

// Returns at once, before anything is sent; the outcome arrives through done. For an https URL tls
// must not be null, while for a plain one it is ignored.
void http_post(const Strand& strand, const Url& url, std::string body,
               std::shared_ptr<net::ssl::context> tls, std::function<void(HttpResponse)> done) {
  if (url.tls()) {
    auto& context = *tls;
    std::make_shared<Post<TlsLayer>>(strand, url, std::move(body), std::move(tls),
                                     std::move(done), context)
        ->start();
  } else {
    std::make_shared<Post<PlainLayer>>(strand, url, std::move(body), nullptr, std::move(done))
        ->start();
  }
}

}  // namespace ezu::host
