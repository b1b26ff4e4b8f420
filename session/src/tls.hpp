#pragma once

// The TLS settings every wss:// and https:// connection of a process shares.
// Opaque to the shared session code: each platform's transport defines what
// it holds (tls_settings.hpp on Linux, trusted_roots.hpp on Windows).
#include <memory>
#include <string>

namespace ezu::host {

class TlsSettings;
using TlsContext = std::shared_ptr<TlsSettings>;

// A client context that verifies the peer: against the system's certificate
// authorities, or only against those in `ca_file` when it is not empty.
// Throws std::runtime_error when the file cannot be loaded. Calls that trust
// the same authorities (the same file holding the same text) get the same
// context while any of them still holds it: one copy of the certificates,
// however many sessions. Safe to call from any thread.
TlsContext make_tls_context(const std::string& ca_file);

// The same, trusting only the certificate authorities of `pem`, the text of
// one or more PEM certificates. Throws std::runtime_error when it holds none.
// The same text gives the same context, as above.
TlsContext make_tls_context_from_pem(const std::string& pem);

}  // namespace ezu::host
