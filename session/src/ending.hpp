#pragma once

// Why a connection ended, or why it could not be opened: a fixed code that
// every platform's session gives alike (docs/events.md lists them), and words
// for people.
#include <string>

namespace ezu::host {

enum class EndCause {
  unreachable,     // name lookup, TCP connect or the proxy's tunnel failed
  timeout,         // opening took longer than its bound
  tls,             // the TLS handshake or the certificate was refused
  handshake,       // the WebSocket upgrade was refused
  lost,            // the open connection broke
  dead,            // nothing received within the dead-connection timeout
  service_closed,  // the service closed the WebSocket connection
  library,         // the library asked for the connection to be closed
  token_refused,   // the token was refused: retrying cannot help
  encryption,      // no chat this client can read: retrying cannot help
  closed,          // closed by the host: quit, pause or close
};

// The code's name in events: "unreachable", "service-closed", ...
const char* code_of(EndCause cause);

struct Ending {
  EndCause cause = EndCause::lost;
  std::string message;
};

}  // namespace ezu::host
