/*
 * Writes a run's notices to stderr until printed_ reaches 21: twenty notices, one closing line,
 * then silence, so the counter cannot overflow.
 */
#include "notices.hpp"

#include <iostream>

namespace ezu::load {
namespace {

constexpr int most_notices = 20;

}  // namespace

void Notices::add(std::size_t index, std::string_view text) {
  if (printed_ > most_notices) return;
  if (printed_++ == most_notices) {
    std::cerr << "ezu-load: further notices are only counted\n";
  } else {
    std::cerr << "ezu-load: " << who_ << ' ' << index << ": " << text << '\n';
  }
}

}  // namespace ezu::load
