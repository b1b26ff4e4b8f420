#include "tls.hpp"

#include <boost/system/system_error.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace ezu::host {

namespace {

namespace ssl = boost::asio::ssl;

std::shared_ptr<ssl::context> verifying_context() {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                       ssl::context::no_tlsv1_1);
  context->set_verify_mode(ssl::verify_peer);
  return context;
}

}  // namespace

std::shared_ptr<ssl::context> make_tls_context_from_pem(const std::string& pem) {
  auto context = verifying_context();
  boost::system::error_code error;
  context->add_certificate_authority(boost::asio::buffer(pem), error);
  if (error) throw std::runtime_error("the CA text holds no certificate in PEM form");
  return context;
}

std::shared_ptr<ssl::context> make_tls_context(const std::string& ca_file) {
  auto context = verifying_context();
  boost::system::error_code error;
  if (ca_file.empty()) {
    context->set_default_verify_paths(error);
    if (error) throw std::runtime_error("cannot load the system's certificate authorities");
    return context;
  }
  if (!std::ifstream(ca_file))
    throw std::runtime_error("cannot read " + ca_file + ": " + std::strerror(errno));
  context->load_verify_file(ca_file, error);
  if (error) throw std::runtime_error(ca_file + " holds no certificate in PEM form");
  return context;
}

}  // namespace ezu::host
