#include "tls.hpp"

#include <boost/system/system_error.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

namespace ezu::host {

namespace {

namespace ssl = boost::asio::ssl;
using Context = std::shared_ptr<ssl::context>;

Context verifying_context() {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                       ssl::context::no_tlsv1_1);
  context->set_verify_mode(ssl::verify_peer);
  return context;
}

// The contexts in use, one per set of certificate authorities, so that the
// sessions of a process trusting the same ones share one: each context holds
// its own copy of every certificate it trusts (the system's store runs to
// hundreds). An entry lives as long as a session holds its context; expired
// ones are swept whenever a context is made.
Context shared_context(const std::string& key, const std::function<Context()>& make) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<ssl::context>> contexts;
  const std::lock_guard lock(mutex);
  if (auto found = contexts.find(key); found != contexts.end())
    if (Context context = found->second.lock()) return context;
  for (auto entry = contexts.begin(); entry != contexts.end();)
    entry = entry->second.expired() ? contexts.erase(entry) : std::next(entry);
  Context context = make();
  contexts[key] = context;
  return context;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

Context make_tls_context_from_pem(const std::string& pem) {
  return shared_context("pem\n" + pem, [&pem] {
    auto context = verifying_context();
    boost::system::error_code error;
    context->add_certificate_authority(boost::asio::buffer(pem), error);
    if (error) throw std::runtime_error("the CA text holds no certificate in PEM form");
    return context;
  });
}

Context make_tls_context(const std::string& ca_file) {
  if (ca_file.empty()) {
    return shared_context("system", [] {
      auto context = verifying_context();
      boost::system::error_code error;
      context->set_default_verify_paths(error);
      if (error) throw std::runtime_error("cannot load the system's certificate authorities");
      return context;
    });
  }
  // Keyed by what the file holds now, so that a file rewritten since gives a
  // context of its own.
  return shared_context("file\n" + ca_file + '\n' + read_file(ca_file), [&ca_file] {
    auto context = verifying_context();
    boost::system::error_code error;
    context->load_verify_file(ca_file, error);
    if (error) throw std::runtime_error(ca_file + " holds no certificate in PEM form");
    return context;
  });
}

}  // namespace ezu::host
