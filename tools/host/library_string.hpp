#pragma once

// Owns a string handed out by the library and releases it with
// ezu_string_free, the only way to release it.
#include "ezu_chat.h"

#include <memory>

namespace ezu::host {

struct LibraryStringFree {
  void operator()(char* string) const { ezu_string_free(string); }
};
using LibraryString = std::unique_ptr<char, LibraryStringFree>;

}  // namespace ezu::host
