#pragma once

// One WebSocket connection to the chat service, ws:// or wss://, on a strand:
// resolve, TCP connect, TLS handshake, WebSocket handshake, then one read
// always pending and one write at a time from a queue. Every handler runs on
// the strand given, so its owner calls the library from them directly.
#include "strand.hpp"
#include "url.hpp"

#include <boost/asio/ssl/context.hpp>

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

// Time limits: each of resolving, TCP connect and TLS handshake; the opening
// and the closing WebSocket handshake; a connection silent for the idle time
// gets a ping at half of it and is dropped at its end.
constexpr std::chrono::seconds connect_timeout{10};
constexpr std::chrono::seconds handshake_timeout{10};
constexpr std::chrono::seconds idle_timeout{30};

class Connection {
 public:
  struct Handlers {
    std::function<void()> opened;                           // handshake done
    std::function<void(const std::string& frame)> received;  // one whole message
    // Once, last of all; `clean` when the close handshake this end began
    // has completed.
    std::function<void(const std::string& reason, bool clean)> ended;
  };

  // Starts connecting. `tls` is required for wss:// and unused for ws://.
  static std::shared_ptr<Connection> open(const Strand& strand, const Url& url,
                                          std::shared_ptr<boost::asio::ssl::context> tls,
                                          Handlers handlers);

  virtual ~Connection() = default;

  // Queues one text frame. Frames given before the connection opened or
  // after close() are dropped: the library learns of the loss from
  // ezu_disconnected.
  virtual void write(std::string frame) = 0;

  // Sends what is queued, then the close handshake; before the connection
  // opened, abandons it. `ended` follows either way.
  virtual void close() = 0;
};

}  // namespace ezu::host
