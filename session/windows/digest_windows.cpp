// base64 from crypt32 and SHA-256 from BCrypt, where the other platforms use
// OpenSSL's.
#include "digest.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <stdexcept>

namespace ezu::host {
namespace {

// BCrypt's handles, closed however the digest ends.
struct Sha256Handles {
  // Null means not opened yet, which tells the destructor what there is to close.
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Needed because declaring the copy constructor, even as deleted, removes the implicit default
  // one.
  Sha256Handles() = default;
  // A copy would close the same handles twice.
  Sha256Handles(const Sha256Handles&) = delete;
  Sha256Handles& operator=(const Sha256Handles&) = delete;
  ~Sha256Handles() {
    // The hash belongs to the algorithm provider, so it goes first.
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

void check(NTSTATUS status, const char* step) {
  // A negative NTSTATUS is a warning or an error; zero and above pass.
  if (status < 0)
    throw std::runtime_error(std::string("Windows could not compute a SHA-256 digest (") + step +
                             " failed)");
}

}  // namespace

std::string base64(const unsigned char* data, std::size_t size) {
  if (size == 0) return {};
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  // The first call measures, NUL included, and the second fills: 3 bytes make 4 characters, so 5
  // are allocated and the text is cut back to 4.
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(size), flags, nullptr, &length))
    throw std::runtime_error("Windows could not encode base64");
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(data, static_cast<DWORD>(size), flags, text.data(), &length))
    throw std::runtime_error("Windows could not encode base64");
  text.resize(length);  // without the terminating NUL
  return text;
}

std::array<unsigned char, 32> sha256(const std::string& text) {
  std::array<unsigned char, 32> digest{};
  // Declared before the first check, so that a step that throws still closes what was opened.
  Sha256Handles handles;
  check(BCryptOpenAlgorithmProvider(&handles.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
        "BCryptOpenAlgorithmProvider");
  check(BCryptCreateHash(handles.algorithm, &handles.hash, nullptr, 0, nullptr, 0, 0),
        "BCryptCreateHash");
  // BCryptHashData takes a non-const pointer but only reads the input.
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
  check(BCryptHashData(handles.hash, input, static_cast<ULONG>(text.size()), 0), "BCryptHashData");
  // The buffer's size must equal the digest length, 32 bytes for SHA-256.
  check(BCryptFinishHash(handles.hash, digest.data(), static_cast<ULONG>(digest.size()), 0),
        "BCryptFinishHash");
  return digest;
}

}  // namespace ezu::host
