#pragma once

// The steps that open the byte stream under a WebSocket connection or an HTTP
// request: resolve the host, connect over TCP and, for TLS, hand-shake with
// Server Name Indication and host name verification; each step within
// connect_timeout. Included by the two files that use Boost.Beast.
#include "connection.hpp"
#include "url.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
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

// Opens `layer`, then calls `done` with an empty text, or with what failed.
// The owner keeps `layer`, `resolver` and `timer` alive through `keep`, and
// abandons the opening by cancelling the resolver and closing the socket.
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

template <class Layer>
class TransportOpening : public std::enable_shared_from_this<TransportOpening<Layer>> {
  using error_code = boost::beast::error_code;
  using tcp = boost::asio::ip::tcp;

 public:
  TransportOpening(Layer& layer, tcp::resolver& resolver, boost::asio::steady_timer& timer,
                   Url url, std::shared_ptr<void> keep, std::function<void(std::string)> done)
      : layer_(layer),
        resolver_(resolver),
        timer_(timer),
        url_(std::move(url)),
        keep_(std::move(keep)),
        done_(std::move(done)) {}

  void start() {
    auto self = this->shared_from_this();
    // The resolver has no time limit of its own.
    timer_.expires_after(connect_timeout);
    timer_.async_wait([self](error_code error) {
      if (error) return;
      self->resolve_timed_out_ = true;
      self->resolver_.cancel();
    });
    resolver_.async_resolve(url_.host, url_.port,
                            [self](error_code error, const tcp::resolver::results_type& results) {
                              self->on_resolve(error, results);
                            });
  }

 private:
  void on_resolve(error_code error, const tcp::resolver::results_type& results) {
    timer_.cancel();
    if (resolve_timed_out_) error = boost::beast::error::timeout;
    if (error) return finish("resolving " + url_.host + ": " + error.message());
    auto& socket = boost::beast::get_lowest_layer(layer_);
    socket.expires_after(connect_timeout);
    socket.async_connect(results,
                         [self = this->shared_from_this()](error_code e, const tcp::endpoint&) {
                           self->on_connect(e);
                         });
  }

  void on_connect(error_code error) {
    if (error) return finish("connecting to " + url_.host_header() + ": " + error.message());
    if constexpr (std::is_same_v<Layer, TlsLayer>) {
      if (!expect_peer(layer_.native_handle(), url_.host))
        return finish("TLS handshake: cannot set the expected host " + url_.host);
      boost::beast::get_lowest_layer(layer_).expires_after(connect_timeout);
      layer_.async_handshake(boost::asio::ssl::stream_base::client,
                             [self = this->shared_from_this()](error_code e) {
                               self->finish(e ? "TLS handshake: " + self->tls_failure(e)
                                              : std::string());
                             });
    } else {
      finish({});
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

  void finish(const std::string& failure) {
    const auto done = std::exchange(done_, nullptr);
    const auto keep = std::exchange(keep_, nullptr);
    done(failure);
  }

  Layer& layer_;
  tcp::resolver& resolver_;
  boost::asio::steady_timer& timer_;
  Url url_;
  std::shared_ptr<void> keep_;
  std::function<void(std::string)> done_;
  bool resolve_timed_out_ = false;
};

template <class Layer>
void open_transport(Layer& layer, boost::asio::ip::tcp::resolver& resolver,
                    boost::asio::steady_timer& timer, const Url& url, std::shared_ptr<void> keep,
                    std::function<void(std::string)> done) {
  std::make_shared<TransportOpening<Layer>>(layer, resolver, timer, url, std::move(keep),
                                            std::move(done))
      ->start();
}

}  // namespace ezu::host
