/*
 * Makes a pairing's random verifier and hashes it into a challenge, putting both through the same
 * URL-safe encoding.
 */
#include "challenge.hpp"

#include "digest.hpp"
#include "random.hpp"

namespace ezu::host {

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
  // 32 bytes encode to 44 base64 characters with one '=' at the end, so the verifier is 43
  // characters.
  return base64url(secret.data(), secret.size());
}

std::string challenge_for(const std::string& verifier) {
  // The hash covers the encoded text, not the 32 random bytes behind it.
  const auto digest = sha256(verifier);
  return base64url(digest.data(), digest.size());
}

}  // namespace ezu::host
