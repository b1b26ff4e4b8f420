/*
 * Maps each ending cause to its fixed event code, a string literal that callers need not free.
 */
#include "ending.hpp"

namespace ezu::host {

const char* code_of(EndCause cause) {
  switch (cause) {
    case EndCause::unreachable: return "unreachable";
    case EndCause::timeout: return "timeout";
    case EndCause::tls: return "tls";
    case EndCause::handshake: return "handshake";
    case EndCause::lost: return "lost";
    case EndCause::dead: return "dead";
    case EndCause::service_closed: return "service-closed";
    case EndCause::library: return "library";
    case EndCause::token_refused: return "token-refused";
    case EndCause::encryption: return "encryption";
    case EndCause::closed: return "closed";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about a cause missing above.
  return "lost";
}

}  // namespace ezu::host
