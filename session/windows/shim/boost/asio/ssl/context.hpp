#pragma once

// The Windows build's stand-in for Boost.Asio's OpenSSL context. WinHTTP
// makes and checks every TLS connection there, with the system's certificate
// store, so the shared session code only passes a pointer to this type
// around: it stays empty, and the DLL links no OpenSSL.
namespace boost::asio::ssl {

class context {};

}  // namespace boost::asio::ssl
