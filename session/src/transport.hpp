// The steps that open the byte stream under a WebSocket connection or an HTTP
// request: look the host up, connect over TCP and, for TLS, hand-shake with
// Server Name Indication and host name verification. The owner bounds the
// whole opening with one deadline and abandons it when the deadline passes
// or it no longer wants the connection. Included by the two files that use
// Boost.Beast.
#include "connection.hpp"
#include "ending.hpp"
#include "pending_lookup.hpp"
#include "proxy.hpp"
#include "url.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace ezu::host {

using PlainLayer = boost::beast::tcp_stream;
using TlsLayer = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// What an abandoned opening reports.
inline constexpr const char* opening_abandoned = "abandoned";

// Sends the host name by Server Name Indication (names only, never
// addresses), and has OpenSSL check that the peer's certificate is for that
// name or address, so that a mismatch is reported as such.
inline bool expect_peer(SSL* ssl, const std::string& host) {
  boost::system::error_code not_an_address;
  (void)boost::asio::ip::make_address(host, not_an_address);
  if (!not_an_address) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  // SSL_set_tlsext_host_name, without its macro's C-style cast.
  return SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                  const_cast<char*>(host.c_str())) == 1 &&
         SSL_set1_host(ssl, host.c_str()) == 1;
}

// Opens `layer`, through a proxy's tunnel when `route` names one, then calls
// `done` once with an empty message, or with what failed and its cause (the
// message opening_abandoned after abandon()). It keeps its owner, and so
// `layer`, alive through `keep` for as long as it lives itself: every step
// under way holds it, and an abandoned step still uses `layer` when it
// returns, after `done`. The owner holds it weakly, so that the two never
// hold each other.
template <class Layer>
class TransportOpening : public std::enable_shared_from_this<TransportOpening<Layer>> {
  using error_code = boost::beast::error_code;

 public:
  TransportOpening(Layer& layer, const Strand& strand, Url url, Route route, NameLookup lookup,
                   std::shared_ptr<void> keep, std::function<void(Ending)> done)
      : layer_(layer),
        strand_(strand),
        url_(std::move(url)),
        route_(std::move(route)),
        lookup_(std::move(lookup)),
        keep_(std::move(keep)),
        done_(std::move(done)) {}

  void start() {
    // Through a proxy, the name to look up and the address to reach are its.
    const Url& first_hop = route_.proxy ? route_.proxy->url : url_;
    pending_lookup_ = PendingLookup::start(
        strand_, lookup_, first_hop.host, first_hop.port,
        [self = this->shared_from_this()](const Endpoints& endpoints, const std::string& error) {
          self->on_resolve(endpoints, error);
        });
  }

  // On the strand: the step under way stops, no later step begins, and
  // `done` follows at once. Whatever completes afterwards is ignored.
  void abandon() {
    if (abandoned_ || !done_) return;
    abandoned_ = true;
    if (const auto lookup = pending_lookup_.lock()) lookup->cancel();
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(layer_).socket().close(ignored);
    boost::asio::post(strand_, [self = this->shared_from_this()] {
      self->finish({EndCause::closed, opening_abandoned});
    });
  }

 private:
  void on_resolve(const Endpoints& endpoints, const std::string& error) {
    if (abandoned_) return;
    if (!error.empty())
      return finish({EndCause::unreachable, "resolving " + first_hop().host + ": " + error});
    boost::beast::get_lowest_layer(layer_).async_connect(
        endpoints, [self = this->shared_from_this()](error_code e, const auto&) {
          self->on_connect(e);
        });
  }

  void on_connect(error_code error) {
    if (abandoned_) return;
    if (error)
      return finish({EndCause::unreachable,
                     "connecting to " + first_hop().host_header() + ": " + error.message()});
    if (route_.proxy) return open_tunnel();
    secure();
  }

  const Url& first_hop() const { return route_.proxy ? route_.proxy->url : url_; }

  // Asks the proxy for a tunnel to the service, and reads its answer up to
  // its blank line, within proxy_answer_limit bytes.
  void open_tunnel() {
    request_ = connect_request(*route_.proxy, url_, route_.user_agent);
    auto& socket = boost::beast::get_lowest_layer(layer_);
    boost::asio::async_write(
        socket, boost::asio::buffer(request_), [self = this->shared_from_this()](error_code e, std::size_t) {
          if (self->abandoned_) return;
          if (e) return self->finish({EndCause::unreachable, "proxy: " + e.message()});
          boost::asio::async_read_until(
              boost::beast::get_lowest_layer(self->layer_),
              boost::asio::dynamic_buffer(self->answer_, proxy_answer_limit), "\r\n\r\n",
              [self](error_code read_error, std::size_t length) {
                self->on_tunnel_answer(read_error, length);
              });
        });
  }

  void on_tunnel_answer(error_code error, std::size_t length) {
    if (abandoned_) return;
    if (error == boost::asio::error::not_found)
      return finish({EndCause::unreachable, "the proxy's answer is over " +
                                                std::to_string(proxy_answer_limit) + " bytes"});
    if (error) return finish({EndCause::unreachable, "proxy: " + error.message()});
    const std::string refusal = connect_refusal(std::string_view(answer_).substr(0, length));
    if (!refusal.empty()) return finish({EndCause::unreachable, refusal});
    // The service speaks only once spoken to: bytes already here are not its.
    if (answer_.size() > length)
      return finish({EndCause::unreachable, "the proxy sent data before the tunnel was used"});
    secure();
  }

  void secure() {
    if constexpr (std::is_same_v<Layer, TlsLayer>) {
      if (!expect_peer(layer_.native_handle(), url_.host))
        return finish({EndCause::tls, "TLS handshake: cannot set the expected host " + url_.host});
      layer_.async_handshake(boost::asio::ssl::stream_base::client,
                             [self = this->shared_from_this()](error_code e) {
                               if (self->abandoned_) return;
                               self->finish(e ? Ending{EndCause::tls,
                                                       "TLS handshake: " + self->tls_failure(e)}
                                              : Ending{});
                             });
    } else {
      finish(Ending{});
    }
  }

  // OpenSSL's own words for a certificate it refused say why it did.
  std::string tls_failure(error_code error) {
    std::string text = error.message();
    if constexpr (std::is_same_v<Layer, TlsLayer>) {
      const long verdict = SSL_get_verify_result(layer_.native_handle());
      if (verdict != X509_V_OK)
        text += std::string(" (") + X509_verify_cert_error_string(verdict) + ")";
    }
    return text;
  }

  void finish(const Ending& failure) {
    if (!done_) return;
    const auto done = std::exchange(done_, nullptr);
    done(failure);
  }

  Layer& layer_;
  Strand strand_;
  Url url_;
  Route route_;
  std::string request_;  // to the proxy
  std::string answer_;   // from the proxy
  NameLookup lookup_;
  std::shared_ptr<void> keep_;
  std::function<void(Ending)> done_;
  // Held by its own wait, which holds this opening in turn.
  std::weak_ptr<PendingLookup> pending_lookup_;
  bool abandoned_ = false;
};

template <class Layer>
std::shared_ptr<TransportOpening<Layer>> open_transport(Layer& layer, const Strand& strand,
                                                        const Url& url, Route route,
                                                        NameLookup lookup,
                                                        std::shared_ptr<void> keep,
                                                        std::function<void(Ending)> done) {
  auto opening = std::make_shared<TransportOpening<Layer>>(
      layer, strand, url, std::move(route), std::move(lookup), std::move(keep), std::move(done));
  opening->start();
  return opening;
}

}  // namespace ezu::host
