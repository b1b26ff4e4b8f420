#pragma once

// The Windows build's stand-in for Boost.Asio's local sockets, which Asio
// lacks on Windows. Only name_lookup.hpp names them, for the wake-up of its
// lookup threads; WinHTTP looks names up itself, so the Windows build never
// builds name_lookup.cpp and never makes one.
namespace boost::asio::local {

struct stream_protocol {
  class socket {};
};

}  // namespace boost::asio::local
