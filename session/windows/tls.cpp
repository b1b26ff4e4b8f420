// TLS settings on Windows: WinHTTP verifies every peer against the system's
// certificate store, unless the session was given certificate authorities of
// its own, which the connection and the pairing requests then check the
// server against (trusted_roots.hpp).
#include "tls.hpp"

#include "tls_sharing.hpp"
#include "trusted_roots.hpp"

namespace ezu::host {

namespace {

// Keyed by the certificates alone: a file and a text holding the same ones
// share their settings.
TlsContext roots_context(const std::string& pem, const std::string& source) {
  return shared_tls_context(pem, [&] {
    return std::make_shared<TlsSettings>(store_from_pem(pem, source));
  });
}

}  // namespace

// None for the system's store: that is WinHTTP's default.
TlsContext make_tls_context(const std::string& ca_file) {
  if (ca_file.empty()) return nullptr;
  return roots_context(read_ca_file(ca_file), ca_file);
}

TlsContext make_tls_context_from_pem(const std::string& pem) {
  return roots_context(pem, "the CA text");
}

}  // namespace ezu::host
