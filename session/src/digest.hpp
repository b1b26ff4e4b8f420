#pragma once

// The two primitives the pairing challenge and a proxy's credentials need,
// from the platform's own cryptography: OpenSSL's on Linux (digest_openssl.cpp),
// crypt32 and BCrypt on Windows (windows/digest_windows.cpp).
#include <array>
#include <cstddef>
#include <string>

namespace ezu::host {

// RFC 4648 base64, with padding.
std::string base64(const unsigned char* data, std::size_t size);

// The SHA-256 digest of text; throws std::runtime_error if the platform
// cannot compute one.
std::array<unsigned char, 32> sha256(const std::string& text);

}  // namespace ezu::host
