#pragma once

// The player's token read from a file, so that it never shows in the
// process list as a command-line argument does.
#include <string>

namespace ezu::chat {

// The file's content without one final line break ("\n" or "\r\n"). Throws
// std::runtime_error, saying why, when the file cannot be read, is empty or
// is far longer than any token.
std::string read_token_file(const std::string& path);

}  // namespace ezu::chat
