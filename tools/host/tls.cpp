/*
 * Builds the client-side TLS context that connections share, with peer verification switched on,
 * and throws std::runtime_error when the certificate authorities cannot be loaded.
 */
#include "tls.hpp"

#include <boost/system/system_error.hpp>

#include <stdexcept>

namespace ezu::host {

std::shared_ptr<boost::asio::ssl::context> make_tls_context(const std::string& ca_file) {
  namespace ssl = boost::asio::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  // Rules out everything below TLS 1.2.
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                       ssl::context::no_tlsv1_1);
  context->set_verify_mode(ssl::verify_peer);
  boost::system::error_code error;
  // A given file replaces the system's authorities and does not add to them.
  if (ca_file.empty()) {
    context->set_default_verify_paths(error);
  } else {
    context->load_verify_file(ca_file, error);
  }
  if (error) {
    const std::string what = ca_file.empty() ? "the system's certificate authorities" : ca_file;
    throw std::runtime_error("cannot load " + what + ": " + error.message());
  }
  return context;
}

}  // namespace ezu::host
