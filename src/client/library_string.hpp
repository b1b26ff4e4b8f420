#pragma once

#include <string_view>

// A NUL-terminated copy allocated with array new: what the host receives and
// releases with ezu_string_free.
char* library_string(std::string_view text);
