/*
 * Duplicates a view's bytes, including embedded NULs, into a new array.
 */
#include "library_string.hpp"

#include <cstring>

char* library_string(std::string_view text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}
