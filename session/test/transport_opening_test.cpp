// The opening of a connection's byte stream uses its owner's layer in every
// step, up to the moment the step returns.
#include "loopback.hpp"
#include "transport.hpp"

#include "tls_settings.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using ezu::host::ByteStream;
using ezu::host::TransportOpening;

// A loopback peer that accepts one connection, reads the TLS client's first
// bytes, says so, and never answers: the handshake stays under way.
class SilentTlsPeer {
 public:
  SilentTlsPeer() {
    const auto listener = ezu::test::listen_on_loopback(1);
    listener_ = listener.socket;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }

  ~SilentTlsPeer() {
    ::shutdown(listener_, SHUT_RDWR);  // ends a wait for the connection
    if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    if (connection_ >= 0) ::close(connection_);
  }

  std::string port() const { return std::to_string(port_); }
  void wait_until_greeted() { greeted_.get_future().wait(); }

 private:
  void serve() {
    connection_ = ::accept(listener_, nullptr, nullptr);
    char byte = 0;
    if (connection_ >= 0 && ::recv(connection_, &byte, 1, 0) == 1) greeted_.set_value();
  }

  int listener_ = -1;
  int connection_ = -1;
  unsigned short port_ = 0;
  std::promise<void> greeted_;
  std::thread thread_;
};

// What a connection is to its opening: the owner of the stream.
struct Owner {
  Owner(const ezu::host::Strand& strand, ezu::host::TlsContext tls)
      : stream(strand, std::move(tls)) {}
  ~Owner() { on_destroyed(); }
  ByteStream stream;
  std::function<void()> on_destroyed = [] {};
};

TEST(TransportOpening, AbandonedMidHandshakeItKeepsTheLayerUntilTheHandshakeReturns) {
  net::io_context io;
  const auto strand = net::make_strand(io);
  SilentTlsPeer peer;
  auto owner = std::make_shared<Owner>(strand, std::make_shared<ezu::host::TlsSettings>());
  std::optional<std::string> reported;
  const std::weak_ptr<TransportOpening> opening = ezu::host::open_transport(
      owner->stream, strand, {"wss", "127.0.0.1", peer.port(), "/"}, ezu::host::Route{},
      ezu::test::loopback_lookup(),
      owner, [&](const ezu::host::Ending& failure) { reported = failure.message; });
  // The opening holds the owner alone from here on, as it does a connection
  // whose session let it go.
  bool opening_gone_first = false;
  owner->on_destroyed = [&] { opening_gone_first = opening.expired(); };
  owner.reset();
  std::thread abandoner([&] {
    peer.wait_until_greeted();
    net::post(strand, [&] {
      if (const auto under_way = opening.lock()) under_way->abandon();
    });
  });
  io.run_for(30s);
  abandoner.join();
  EXPECT_TRUE(io.stopped()) << "work left after 30 s";
  EXPECT_EQ(reported, ezu::host::opening_abandoned);
  EXPECT_TRUE(opening_gone_first) << "the layer went while a step of the opening could still use it";
}

}  // namespace
