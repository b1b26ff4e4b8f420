#pragma once

// Reads a command line of options "--name VALUE", "--name=VALUE" and
// "--flag", each given at most once, and "--help" or "-h". Nothing in it is
// particular to one program.
#include <charconv>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ezu::host {

struct OptionTable {
  // Each takes its option's value; false, with `error` set, refuses it.
  std::map<std::string, std::function<bool(const std::string& value, std::string& error)>> valued;
  std::map<std::string, bool*> flags;  // set to true when given
};

struct ParsedOptions {
  bool help = false;             // --help was asked for; nothing after it is read
  std::set<std::string> given;   // the options met
  std::string error;             // why the command line is not usable; empty if it is
};

// A whole number in decimal from low to high, and nothing else: no sign, no
// space, no suffix. `out` is left alone unless it is one.
template <class Number>
bool parse_number(std::string_view text, Number low, Number high, Number& out) {
  Number value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  if (status != std::errc() || stop != end || value < low || value > high) return false;
  out = value;
  return true;
}

ParsedOptions parse_options(const std::vector<std::string>& arguments, const OptionTable& table);

}  // namespace ezu::host
