// TLS settings on Windows: WinHTTP verifies every peer against the system's
// certificate store, and takes no other certificate authorities.
#include "tls.hpp"

#include <stdexcept>

namespace ezu::host {

namespace {

[[noreturn]] void refuse_authorities() {
  throw std::runtime_error(
      "on Windows the system's certificate store decides which certificates are trusted: "
      "add the certificate authority there");
}

}  // namespace

// No context is needed: the system's store is WinHTTP's default.
std::shared_ptr<boost::asio::ssl::context> make_tls_context(const std::string& ca_file) {
  if (!ca_file.empty()) refuse_authorities();
  return nullptr;
}

std::shared_ptr<boost::asio::ssl::context> make_tls_context_from_pem(const std::string&) {
  refuse_authorities();
}

}  // namespace ezu::host
