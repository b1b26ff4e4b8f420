#pragma once

// What the platforms' TLS settings (tls.cpp) have in common: the sessions of
// a process that trust the same certificate authorities share one copy of
// them, and a CA file is read the same way.
#include "tls.hpp"

#include <functional>
#include <string>

namespace ezu::host {

// The context in use under `key` (what names its certificate authorities),
// or a new one from `make`, kept under that key while anything holds it.
// Safe to call from any thread; `make` runs under the lock and may throw.
TlsContext shared_tls_context(const std::string& key, const std::function<TlsContext()>& make);

// The whole of the file at `path`. Throws std::runtime_error saying why it
// cannot be read.
std::string read_ca_file(const std::string& path);

}  // namespace ezu::host
