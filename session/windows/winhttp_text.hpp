#pragma once

// What WinHTTP takes and gives as text: UTF-16 names, and its error codes.
#include <string>

namespace ezu::host {

// UTF-8 to UTF-16.
std::wstring widen(const std::string& text);

// UTF-16 to UTF-8.
std::string narrow(const std::wstring& text);

// The system's words for a WinHTTP or Windows error code, and the code (in
// hexadecimal when it is an HRESULT).
std::string describe_error(unsigned long code);

// `value` as 0x and eight hexadecimal digits.
std::string hex(unsigned long value);

}  // namespace ezu::host
