#pragma once

// One WebSocket connection to the chat service, ws:// or wss://, on a strand:
// look up, TCP connect, TLS handshake, WebSocket handshake, then one read
// always pending and one write at a time from a queue. Every handler runs on
// the strand given, so its owner calls the library from them directly.
#include "ending.hpp"
#include "name_lookup.hpp"
#include "proxy.hpp"
#include "strand.hpp"
#include "tls.hpp"
#include "url.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace ezu::host {

// The largest message read. The library refuses frames over 1 MiB with
// "Invalid Ezu frame.": a frame up to 64 KiB beyond that still reaches it, so
// the refusal is reported while the connection stays up; a larger one is
// refused by the WebSocket layer, which closes the connection (code 1009,
// "message too big"), and the host reconnects. Either way a peer cannot make
// a connection hold more than about this much.
constexpr std::size_t read_limit = 1048576 + 65536;

// Each a deadline for a whole phase, whatever the network does, and the
// heartbeat that finds a connection gone half-open.
struct ConnectionLimits {
  // Looking up, TCP connect, TLS handshake and WebSocket handshake together.
  std::chrono::milliseconds open{10000};
  // From close(): sending what is queued, then the close handshake. When it
  // passes, the connection is dropped.
  std::chrono::milliseconds close{2000};
  // While open, a ping goes out this often; the service's pong, like any
  // frame, shows that it still reads and answers.
  std::chrono::milliseconds ping_interval{15000};
  // Nothing received for this long: the connection is given up as dead.
  std::chrono::milliseconds dead_after{30000};
};

class Connection {
 public:
  struct Handlers {
    std::function<void()> opened;                           // handshake done
    // One whole message; `binary` when it came as a binary message.
    std::function<void(const std::string& frame, bool binary)> received;
    // Once, last of all; `clean` when the close handshake this end began
    // has completed.
    std::function<void(const Ending& ending, bool clean)> ended;
  };

  // Starts connecting. `tls` is required for wss:// and unused for ws://;
  // a null `lookup` is system_lookup. `route` gives the proxy, if any, and
  // the user agent of the handshake.
  static std::shared_ptr<Connection> open(const Strand& strand, const Url& url,
                                          TlsContext tls,
                                          const NameLookup& lookup, ConnectionLimits limits,
                                          const Route& route, Handlers handlers);

  virtual ~Connection() = default;

  // Queues one text frame. Frames given before the connection opened or
  // after close() are dropped: the library learns of the loss from
  // ezu_disconnected.
  virtual void write(std::string frame) = 0;

  // Sends what is queued, then the close handshake, within the close limit;
  // before the connection opened, abandons it at once and no further step
  // of the opening begins. `ended` follows either way, never from inside
  // this call.
  virtual void close() = 0;
};

}  // namespace ezu::host
