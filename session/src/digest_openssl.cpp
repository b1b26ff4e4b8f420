/*
 * Encodes base64 and hashes with SHA-256 through OpenSSL's one-shot EVP calls, so no context needs
 * freeing.
 */
#include "digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace ezu::host {

std::string base64(const unsigned char* data, std::size_t size) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte: 5 bytes of data need 4 *
  // 2 + 1 = 9, and the resize below leaves 8.
  std::string text(4 * ((size + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data,
                                     static_cast<int>(size));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::array<unsigned char, 32> sha256(const std::string& text) {
  std::array<unsigned char, 32> digest{};
  unsigned length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    throw std::runtime_error("OpenSSL could not compute a SHA-256 digest");
  return digest;
}

}  // namespace ezu::host
