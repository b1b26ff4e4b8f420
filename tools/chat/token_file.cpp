#include "token_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace ezu::chat {
namespace {

// The library refuses tokens over 1000 bytes; a file much longer than that
// is not a token file, and is not read whole.
constexpr std::size_t longest_file = 65536;

}  // namespace

std::string read_token_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::string token(longest_file + 1, '\0');
  file.read(token.data(), static_cast<std::streamsize>(token.size()));
  if (file.bad()) throw std::runtime_error("cannot read " + path);
  token.resize(static_cast<std::size_t>(file.gcount()));
  if (token.size() > longest_file)
    throw std::runtime_error(path + " is over " + std::to_string(longest_file) +
                             " bytes: a token file holds one token");
  if (!token.empty() && token.back() == '\n') token.pop_back();
  if (!token.empty() && token.back() == '\r') token.pop_back();
  if (token.empty()) throw std::runtime_error(path + " holds no token");
  return token;
}

}  // namespace ezu::chat
