#pragma once

// The TLS settings on Linux: an OpenSSL client context, which every wss://
// and https:// connection trusting the same authorities shares (tls.cpp).
#include "tls.hpp"

#include <boost/asio/ssl/context.hpp>

namespace ezu::host {

class TlsSettings {
 public:
  boost::asio::ssl::context context{boost::asio::ssl::context::tls_client};
};

}  // namespace ezu::host
