#include "transport.hpp"

#include "pending_lookup.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <string_view>
#include <utility>

namespace ezu::host {

namespace {

// Sends the host name by Server Name Indication (names only, never
// addresses), and has OpenSSL check that the peer's certificate is for that
// name or address, so that a mismatch is reported as such.
bool expect_peer(SSL* ssl, const std::string& host) {
  boost::system::error_code not_an_address;
  (void)boost::asio::ip::make_address(host, not_an_address);
  if (!not_an_address) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  // SSL_set_tlsext_host_name, without its macro's C-style cast.
  return SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                  const_cast<char*>(host.c_str())) == 1 &&
         SSL_set1_host(ssl, host.c_str()) == 1;
}

}  // namespace

TransportOpening::TransportOpening(ByteStream& stream, const Strand& strand, Url url, Route route,
                                   NameLookup lookup, std::shared_ptr<void> keep,
                                   std::function<void(Ending)> done)
    : stream_(stream),
      strand_(strand),
      url_(std::move(url)),
      route_(std::move(route)),
      lookup_(std::move(lookup)),
      keep_(std::move(keep)),
      done_(std::move(done)) {}

void TransportOpening::start() {
  // Through a proxy, the name to look up and the address to reach are its.
  const Url& hop = first_hop();
  pending_lookup_ = PendingLookup::start(
      strand_, lookup_, hop.host, hop.port,
      [self = shared_from_this()](const Endpoints& endpoints, const std::string& error) {
        self->on_resolve(endpoints, error);
      });
}

void TransportOpening::abandon() {
  if (abandoned_ || !done_) return;
  abandoned_ = true;
  if (const auto lookup = pending_lookup_.lock()) lookup->cancel();
  boost::system::error_code ignored;
  stream_.tcp().socket().close(ignored);
  boost::asio::post(strand_, [self = shared_from_this()] {
    self->finish({EndCause::closed, opening_abandoned});
  });
}

void TransportOpening::on_resolve(const Endpoints& endpoints, const std::string& error) {
  if (abandoned_) return;
  if (!error.empty())
    return finish({EndCause::unreachable, "resolving " + first_hop().host + ": " + error});
  stream_.tcp().async_connect(endpoints, [self = shared_from_this()](error_code e, const auto&) {
    self->on_connect(e);
  });
}

void TransportOpening::on_connect(error_code error) {
  if (abandoned_) return;
  if (error)
    return finish({EndCause::unreachable,
                   "connecting to " + first_hop().host_header() + ": " + error.message()});
  if (route_.proxy) return open_tunnel();
  secure();
}

// Asks the proxy for a tunnel to the service, and reads its answer up to its
// blank line, within proxy_answer_limit bytes.
void TransportOpening::open_tunnel() {
  request_ = connect_request(*route_.proxy, url_, route_.user_agent);
  boost::asio::async_write(
      stream_.tcp(), boost::asio::buffer(request_),
      [self = shared_from_this()](error_code e, std::size_t) {
        if (self->abandoned_) return;
        if (e) return self->finish({EndCause::unreachable, "proxy: " + e.message()});
        boost::asio::async_read_until(
            self->stream_.tcp(), boost::asio::dynamic_buffer(self->answer_, proxy_answer_limit),
            "\r\n\r\n", [self](error_code read_error, std::size_t length) {
              self->on_tunnel_answer(read_error, length);
            });
      });
}

void TransportOpening::on_tunnel_answer(error_code error, std::size_t length) {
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

// Over plain TCP the handshake is done at once.
void TransportOpening::secure() {
  if (SSL* const ssl = stream_.tls(); ssl != nullptr && !expect_peer(ssl, url_.host))
    return finish({EndCause::tls, "TLS handshake: cannot set the expected host " + url_.host});
  stream_.handshake(Completion<error_code>(
      [self = shared_from_this()](error_code e) {
        if (self->abandoned_) return;
        self->finish(e ? Ending{EndCause::tls, "TLS handshake: " + self->tls_failure(e)}
                       : Ending{});
      },
      strand_));
}

// OpenSSL's own words for a certificate it refused say why it did.
std::string TransportOpening::tls_failure(error_code error) {
  std::string text = error.message();
  SSL* const ssl = stream_.tls();
  if (const long verdict = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
      verdict != X509_V_OK)
    text += std::string(" (") + X509_verify_cert_error_string(verdict) + ")";
  return text;
}

void TransportOpening::finish(const Ending& failure) {
  if (!done_) return;
  const auto done = std::exchange(done_, nullptr);
  done(failure);
}

std::shared_ptr<TransportOpening> open_transport(ByteStream& stream, const Strand& strand,
                                                 const Url& url, Route route, NameLookup lookup,
                                                 std::shared_ptr<void> keep,
                                                 std::function<void(Ending)> done) {
  auto opening = std::make_shared<TransportOpening>(stream, strand, url, std::move(route),
                                                    std::move(lookup), std::move(keep),
                                                    std::move(done));
  opening->start();
  return opening;
}

}  // namespace ezu::host
