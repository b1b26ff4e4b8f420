#pragma once

// The Windows build's stand-in for Boost.Asio's OpenSSL context. WinHTTP
// makes every TLS connection there, so the shared session code only passes a
// pointer to this type around, null when the system's certificate store
// decides; otherwise it holds the certificate authorities the session was
// given (trusted_roots.hpp defines it), and the DLL links no OpenSSL.
namespace boost::asio::ssl {

class context;

}  // namespace boost::asio::ssl
