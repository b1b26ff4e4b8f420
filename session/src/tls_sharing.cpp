#include "tls_sharing.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

namespace ezu::host {

// One context per set of certificate authorities: each holds its own copy of
// every certificate it trusts (the system's store runs to hundreds). An entry
// lives as long as a session holds its context; expired ones are swept
// whenever a context is made.
TlsContext shared_tls_context(const std::string& key, const std::function<TlsContext()>& make) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<TlsSettings>> contexts;
  const std::lock_guard lock(mutex);
  if (auto found = contexts.find(key); found != contexts.end())
    if (TlsContext context = found->second.lock()) return context;
  for (auto entry = contexts.begin(); entry != contexts.end();)
    entry = entry->second.expired() ? contexts.erase(entry) : std::next(entry);
  TlsContext context = make();
  contexts[key] = context;
  return context;
}

std::string read_ca_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace ezu::host
