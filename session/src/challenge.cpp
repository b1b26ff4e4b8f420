#include "challenge.hpp"

#include "random.hpp"

#include <openssl/evp.h>

#include <array>

namespace ezu::host {

std::string base64(const unsigned char* data, std::size_t size) {
  std::string text(4 * ((size + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data,
                                     static_cast<int>(size));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string base64url(const unsigned char* data, std::size_t size) {
  std::string text = base64(data, size);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::string make_verifier() {
  const auto secret = random_bytes(32);
  return base64url(secret.data(), secret.size());
}

std::string challenge_for(const std::string& verifier) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return base64url(digest.data(), length);
}

}  // namespace ezu::host
