/*
 * Converts text between UTF-8 and the UTF-16 of the Windows calls, and turns error codes into
 * words for messages. describe_error asks Windows first, falls back on a short table of its own,
 * and adds the number in either case, in decimal or through hex().
 */
#include "winhttp_text.hpp"

#include <windows.h>
#include <winhttp.h>

#include <cstdio>

namespace ezu::host {

// Calls the conversion twice: first without a buffer to learn the length, then to fill one of that
// length. Empty text returns early because the Windows call treats a size of zero as an error. The
// size is passed explicitly, so no terminator is counted.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // For UTF-8 the last two arguments, a default character and its flag, must be null.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr,
                                         nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

namespace {

// Words for the WinHTTP codes that the session reports most, for a system
// whose winhttp.dll has none.
const char* fallback_words(unsigned long code) {
  switch (code) {
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return "the script could not be downloaded";
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
      return "the script failed to run or gave no answer";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "the server's certificate was refused";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "the TLS connection failed, or the server's certificate was refused";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "the server's certificate authority is not trusted";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "the server's certificate is for another name";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "the server's certificate has expired or is not valid yet";
    default:
      return "error";
  }
}

}  // namespace

std::string describe_error(unsigned long code) {
  // WinHTTP's own codes (12001 to 12999) are described by winhttp.dll.
  char* text = nullptr;
  // Windows allocates the text, hence the LocalFree below. Inserts are ignored because no
  // arguments are passed to fill them.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD length =
      FormatMessageA(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                     reinterpret_cast<LPSTR>(&text), 0, nullptr);
  // When Windows has no text, ERROR_WINHTTP_SECURE_FAILURE (12175) gives "the server's certificate
  // was refused (12175)", and a code outside the table gives "error" and its number.
  std::string words = length ? std::string(text, length) : std::string(fallback_words(code));
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.'))
    words.pop_back();
  // An HRESULT (a certificate's, say) is read in hexadecimal.
  const bool hresult = (code & 0x80000000UL) != 0;
  return words + " (" + (hresult ? hex(code) : std::to_string(code)) + ")";
}

std::string hex(unsigned long value) {
  // Room for "0x", eight digits and the terminator: 5 becomes "0x00000005".
  char text[11];
  std::snprintf(text, sizeof text, "0x%08lX", value & 0xFFFFFFFFUL);
  return text;
}

}  // namespace ezu::host
