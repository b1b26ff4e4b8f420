// The pairing challenge on Windows: base64 from crypt32 and SHA-256 from
// BCrypt, where the other platforms use OpenSSL's.
#include "challenge.hpp"

#include "random.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <array>

namespace ezu::host {

std::string base64(const unsigned char* data, std::size_t size) {
  // Empty input gives empty text without calling crypt32.
  if (size == 0) return {};
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  // With no buffer the call only reports the length needed, terminating NUL included: 32 bytes
  // make 44 characters, so 45. The second call sets the length to the characters written, 44.
  CryptBinaryToStringA(data, static_cast<DWORD>(size), flags, nullptr, &length);
  std::string text(length, '\0');
  CryptBinaryToStringA(data, static_cast<DWORD>(size), flags, text.data(), &length);
  text.resize(length);  // without the terminating NUL
  return text;
}

std::string base64url(const unsigned char* data, std::size_t size) {
  std::string text = base64(data, size);
  while (!text.empty() && text.back() == '=') text.pop_back();
  // The two characters that have a meaning of their own in URLs are swapped for ones that don't.
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

std::string make_verifier() {
  // 32 bytes become 44 base64 characters, one of them padding, so the verifier has 43.
  const auto secret = random_bytes(32);
  return base64url(secret.data(), secret.size());
}

// The digest is taken over the verifier's text, not over the random bytes it encodes.
std::string challenge_for(const std::string& verifier) {
  std::array<unsigned char, 32> digest{};
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(verifier.data()));
  BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  BCryptCreateHash(sha256, &hash, nullptr, 0, nullptr, 0, 0);
  BCryptHashData(hash, input, static_cast<ULONG>(verifier.size()), 0);
  BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  // The hash is destroyed before the provider it was made from.
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(sha256, 0);
  return base64url(digest.data(), digest.size());
}

}  // namespace ezu::host
