// The steps that open the byte stream under a WebSocket connection or an HTTP
// request: look the host up, connect over TCP and, for TLS, hand-shake with
// Server Name Indication and host name verification. The owner bounds the
// whole opening with one deadline and abandons it when the deadline passes
// or it no longer wants the connection. Included by the two files that use
// Boost.Beast.
#include "connection.hpp"
#include "ending.hpp"
#include "name_lookup.hpp"
#include "url.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include <functional>
#include <memory>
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

// Opens `layer`, then calls `done` once with an empty message, or with what
// failed and its cause (the message opening_abandoned after abandon()). It keeps its owner, and so
// `layer`, alive through `keep` for as long as it lives itself: every step
// under way holds it, and an abandoned step still uses `layer` when it
// returns, after `done`. The owner holds it weakly, so that the two never
// hold each other.
template <class Layer>
class TransportOpening : public std::enable_shared_from_this<TransportOpening<Layer>> {
  using error_code = boost::beast::error_code;

 public:
  TransportOpening(Layer& layer, const Strand& strand, Url url, NameLookup lookup,
                   std::shared_ptr<void> keep, std::function<void(Ending)> done)
      : layer_(layer),
        strand_(strand),
        url_(std::move(url)),
        lookup_(std::move(lookup)),
        keep_(std::move(keep)),
        done_(std::move(done)) {}

  void start() {
    pending_lookup_ = PendingLookup::start(
        strand_, lookup_, url_.host, url_.port,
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
    if (!error.empty()) return finish({EndCause::unreachable, "resolving " + url_.host + ": " + error});
    boost::beast::get_lowest_layer(layer_).async_connect(
        endpoints, [self = this->shared_from_this()](error_code e, const auto&) {
          self->on_connect(e);
        });
  }

  void on_connect(error_code error) {
    if (abandoned_) return;
    if (error)
      return finish({EndCause::unreachable,
                     "connecting to " + url_.host_header() + ": " + error.message()});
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
  NameLookup lookup_;
  std::shared_ptr<void> keep_;
  std::function<void(Ending)> done_;
  // Held by its own wait, which holds this opening in turn.
  std::weak_ptr<PendingLookup> pending_lookup_;
  bool abandoned_ = false;
};

template <class Layer>
std::shared_ptr<TransportOpening<Layer>> open_transport(Layer& layer, const Strand& strand,
                                                        const Url& url, NameLookup lookup,
                                                        std::shared_ptr<void> keep,
                                                        std::function<void(Ending)> done) {
  auto opening = std::make_shared<TransportOpening<Layer>>(layer, strand, url, std::move(lookup),
                                                           std::move(keep), std::move(done));
  opening->start();
  return opening;
}

}  // namespace ezu::host
