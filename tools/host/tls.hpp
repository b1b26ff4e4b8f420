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

}  // namespace ezu::host
