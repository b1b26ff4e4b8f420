#pragma once

// Finding the addresses of a host name: the blocking look-up, which a
// connection runs without waiting for it (pending_lookup.hpp).
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <string>
#include <vector>

namespace ezu::host {

using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

// A blocking lookup: the endpoints of `host` on `port`, or none with `error`
// set. Runs on a thread of the pool; tests give one that stalls.
using NameLookup =
    std::function<Endpoints(const std::string& host, const std::string& port, std::string& error)>;

// getaddrinfo, for stream sockets on the address families configured.
Endpoints system_lookup(const std::string& host, const std::string& port, std::string& error);

}  // namespace ezu::host
