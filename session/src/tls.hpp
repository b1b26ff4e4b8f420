#pragma once

// The TLS settings every wss:// and https:// connection of a process shares.
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>

namespace ezu::host {

// A client context that verifies the peer: against the system's certificate
// authorities, or only against those in `ca_file` when it is not empty.
// Throws std::runtime_error when the file cannot be loaded.
std::shared_ptr<boost::asio::ssl::context> make_tls_context(const std::string& ca_file);

// The same, trusting only the certificate authorities of `pem`, the text of
// one or more PEM certificates. Throws std::runtime_error when it holds none.
std::shared_ptr<boost::asio::ssl::context> make_tls_context_from_pem(const std::string& pem);

}  // namespace ezu::host
