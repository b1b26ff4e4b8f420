/*
 * Converts text for WinHTTP's wide-character calls and turns error codes into messages fit for one
 * line.
 */
#include "winhttp_text.hpp"

#include <windows.h>

namespace ezu::host {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures. With an explicit size the count includes no terminator, which
  // the wstring supplies itself.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string describe_error(unsigned long code) {
  // WinHTTP's own codes (12001 to 12999) are described by winhttp.dll.
  char* text = nullptr;
  // Inserts are ignored because no arguments are passed for them.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD length =
      FormatMessageA(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                     reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string words = length ? std::string(text, length) : std::string("error");
  // The system allocated the text; after a failure it is null, which LocalFree accepts.
  LocalFree(text);
  // System messages end in a full stop and line break, which would split the code from its words.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.'))
    words.pop_back();
  return words + " (" + std::to_string(code) + ")";
}

}  // namespace ezu::host
