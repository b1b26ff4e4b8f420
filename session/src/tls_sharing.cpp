#include "tls_sharing.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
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

// With the C library's files rather than an ifstream, which would bring
// libstdc++'s locales (a few hundred kilobytes) into the portable build.
std::string read_ca_file(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                            &std::fclose);
  if (!file) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  // What cannot be read once open (a directory, say) is left to the TLS
  // library's loading, which reports the file as holding no certificate.
  std::string text;
  std::array<char, 4096> block{};
  while (const std::size_t length = std::fread(block.data(), 1, block.size(), file.get()))
    text.append(block.data(), length);
  return text;
}

}  // namespace ezu::host
