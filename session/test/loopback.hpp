#pragma once

// Loopback sockets and endpoints for the tests of the network layer.
#include "name_lookup.hpp"

#include <boost/asio/ip/address.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>
#include <string>

namespace ezu::test {

// A socket listening on 127.0.0.1 at a port of its own.
struct LoopbackListener {
  int socket = -1;
  unsigned short port = 0;
};

inline LoopbackListener listen_on_loopback(int backlog) {
  LoopbackListener listener;
  listener.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener.socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener.socket, backlog) != 0 ||
      ::getsockname(listener.socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot listen on loopback");
  listener.port = ntohs(address.sin_port);
  return listener;
}

// A lookup that finds every name at 127.0.0.1.
inline host::NameLookup loopback_lookup() {
  return [](const std::string&, const std::string& port, std::string&) {
    return host::Endpoints{{boost::asio::ip::make_address("127.0.0.1"),
                            static_cast<unsigned short>(std::stoi(port))}};
  };
}

}  // namespace ezu::test
