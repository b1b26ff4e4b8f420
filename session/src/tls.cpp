/*
 * Makes OpenSSL client contexts that verify the peer, trusting PEM text, a CA file or the system's
 * store. Each entry point describes its authorities in a key and hands shared_tls_context a
 * function that builds the context. That function runs only when no living context has the key,
 * and a failure to load throws before anything is stored.
 */
#include "tls.hpp"

#include "tls_settings.hpp"
#include "tls_sharing.hpp"

#include <boost/system/system_error.hpp>

#include <stdexcept>

namespace ezu::host {

namespace {

namespace ssl = boost::asio::ssl;

// Leaves TLS 1.2 and later. No authority is trusted yet: the caller has to load some.
TlsContext verifying_context() {
  auto settings = std::make_shared<TlsSettings>();
  settings->context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                                ssl::context::no_tlsv1_1);
  settings->context.set_verify_mode(ssl::verify_peer);
  return settings;
}

}  // namespace

TlsContext make_tls_context_from_pem(const std::string& pem) {
  // The prefix keeps the kinds of key apart, so that PEM text and a path never meet under one key.
  return shared_tls_context("pem\n" + pem, [&pem] {
    auto context = verifying_context();
    boost::system::error_code error;
    context->context.add_certificate_authority(boost::asio::buffer(pem), error);
    if (error) throw std::runtime_error("the CA text holds no certificate in PEM form");
    return context;
  });
}

TlsContext make_tls_context(const std::string& ca_file) {
  if (ca_file.empty()) {
    return shared_tls_context("system", [] {
      auto context = verifying_context();
      boost::system::error_code error;
      context->context.set_default_verify_paths(error);
      if (error) throw std::runtime_error("cannot load the system's certificate authorities");
      return context;
    });
  }
  // Keyed by what the file holds now, so that a file rewritten since gives a
  // context of its own.
  return shared_tls_context("file\n" + ca_file + '\n' + read_ca_file(ca_file), [&ca_file] {
    auto context = verifying_context();
    boost::system::error_code error;
    context->context.load_verify_file(ca_file, error);
    if (error) throw std::runtime_error(ca_file + " holds no certificate in PEM form");
    return context;
  });
}

}  // namespace ezu::host
