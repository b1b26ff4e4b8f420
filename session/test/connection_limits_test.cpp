// The connection's deadlines against peers and name lookups that stall: each
// phase ends within its limit, whatever the network does.
#include "connection.hpp"
#include "loopback.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using ezu::host::Connection;
using ezu::host::ConnectionLimits;
using ezu::host::Endpoints;
using ezu::host::NameLookup;
using ezu::host::Url;
using ezu::test::loopback_lookup;

// Longer than any limit under test: a run that needs it has hung.
constexpr auto hung = 30s;

// A loopback listener. With `handshake`, it completes the WebSocket
// handshake of every connection and then never reads from it again;
// without, it never accepts at all.
class StallingService {
 public:
  explicit StallingService(bool handshake) {
    const auto listener = ezu::test::listen_on_loopback(16);
    listener_ = listener.socket;
    port_ = listener.port;
    if (handshake) thread_ = std::thread([this] { serve(); });
  }

  ~StallingService() {
    ::shutdown(listener_, SHUT_RDWR);  // ends the accept
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    for (const int connection : connections_) ::close(connection);
  }

  std::string port() const { return std::to_string(port_); }

 private:
  void serve() {
    for (;;) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      connections_.push_back(connection);
      answer_handshake(connection);
    }
  }

  static void answer_handshake(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
      if (count <= 0) return;
      request.append(buffer, static_cast<std::size_t>(count));
    }
    const std::string field = "Sec-WebSocket-Key: ";
    const auto at = request.find(field);
    if (at == std::string::npos) return;
    const auto start = at + field.size();
    const std::string key = request.substr(start, request.find("\r\n", start) - start);
    const std::string keyed = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(keyed.data()), keyed.size(), digest);
    unsigned char accept[64] = {};
    EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
    const std::string response =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        std::string(reinterpret_cast<const char*>(accept)) + "\r\n\r\n";
    (void)!::send(connection, response.data(), response.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
  std::vector<int> connections_;
};

// A name lookup that hangs until the test ends, as a resolver that gets no
// answer does; it says when it has begun.
class HungLookup {
 public:
  ~HungLookup() { release_.set_value(); }

  NameLookup lookup() {
    return [this, released = released_](const std::string&, const std::string&,
                                        std::string& error) {
      begun_.set_value();
      released.wait();
      error = "released";
      return Endpoints{};
    };
  }

  void wait_until_begun() { begun_.get_future().wait(); }

 private:
  std::promise<void> begun_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// A connection and what became of it. The connection is let go when it
// ends, as its owner does, so that the io_context runs out of work then.
struct Outcome {
  std::shared_ptr<Connection> connection;
  bool opened = false;
  std::optional<std::string> ended;
};

// Opens a connection whose handlers fill `outcome`; `on_open` runs once it
// has opened.
void open(const ezu::host::Strand& strand, const std::string& host, const std::string& port,
          const NameLookup& lookup, ConnectionLimits limits, Outcome& outcome,
          std::function<void()> on_open = [] {}) {
  Connection::Handlers handlers;
  handlers.opened = [&outcome, on_open] {
    outcome.opened = true;
    on_open();
  };
  handlers.received = [](const std::string&, bool) {};
  handlers.ended = [&outcome](const ezu::host::Ending& ending, bool) {
    outcome.ended = ending.message;
    outcome.connection.reset();
  };
  outcome.connection = Connection::open(strand, Url{"ws", host, port, "/"}, nullptr, lookup,
                                        limits, ezu::host::Route{}, std::move(handlers));
}

// Runs `io` until it has nothing left to do; a run that takes `hung` has.
void run_until_idle(net::io_context& io) {
  io.run_for(hung);
  EXPECT_TRUE(io.stopped()) << "work left after " << hung.count() << " s";
}

TEST(ConnectionLimits, CloseDuringAHungLookupEndsTheConnectionAtOnce) {
  net::io_context io;
  const auto strand = net::make_strand(io);
  HungLookup lookup;
  Outcome outcome;
  open(strand, "chat.test", "80", lookup.lookup(), {hung, hung}, outcome);
  std::thread closer([&] {
    lookup.wait_until_begun();
    net::post(strand, [&] { outcome.connection->close(); });
  });
  run_until_idle(io);
  closer.join();
  EXPECT_EQ(outcome.ended, "connecting abandoned");
}

TEST(ConnectionLimits, AHungLookupHoldsUpNoOtherConnection) {
  net::io_context io;
  const StallingService service(true);
  HungLookup lookup;
  Outcome stuck;
  Outcome other;
  const auto stuck_strand = net::make_strand(io);
  open(stuck_strand, "stuck.test", "80", lookup.lookup(), {hung, hung}, stuck);
  lookup.wait_until_begun();
  open(net::make_strand(io), "other.test", service.port(), loopback_lookup(), {hung, 100ms},
       other, [&] {
         other.connection->close();
         net::post(stuck_strand, [&] { stuck.connection->close(); });
       });
  run_until_idle(io);
  EXPECT_TRUE(other.opened);
  EXPECT_FALSE(stuck.opened);
  EXPECT_EQ(stuck.ended, "connecting abandoned");
}

TEST(ConnectionLimits, OpeningEndsAtOneDeadlineWhicheverStepStalls) {
  const StallingService never_accepting(false);
  HungLookup lookup;
  const struct {
    const char* stalled;
    std::string port;
    NameLookup lookup;
  } cases[] = {
      {"name lookup", "80", lookup.lookup()},
      {"WebSocket handshake", never_accepting.port(), loopback_lookup()},
  };
  for (const auto& c : cases) {
    net::io_context io;
    Outcome outcome;
    open(net::make_strand(io), "chat.test", c.port, c.lookup, {300ms, hung}, outcome);
    run_until_idle(io);
    EXPECT_FALSE(outcome.opened) << c.stalled;
    EXPECT_EQ(outcome.ended, "opening the connection timed out after 300 ms") << c.stalled;
  }
}

TEST(ConnectionLimits, CloseGivesUpOnAWriteThePeerNeverReads) {
  net::io_context io;
  const StallingService service(true);
  Outcome outcome;
  open(net::make_strand(io), "127.0.0.1", service.port(), nullptr, {hung, 300ms}, outcome, [&] {
    // Far more than the socket buffers on both sides hold.
    outcome.connection->write(std::string(32 << 20, 'x'));
    outcome.connection->close();
  });
  run_until_idle(io);
  EXPECT_TRUE(outcome.opened);
  EXPECT_EQ(outcome.ended, "closing timed out after 300 ms");
}

}  // namespace
