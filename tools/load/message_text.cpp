/*
 * Writes a client and sequence number as text and parses it back strictly, consuming the view from
 * the front, so the client must be read before the sequence.
 */
#include "message_text.hpp"

#include <charconv>

namespace ezu::load {
namespace {

constexpr std::string_view prefix = "load ";

// A decimal number without sign or leading zeros, then `end`.
std::optional<int> number(std::string_view& text, char end) {
  // from_chars takes a minus sign, so a digit is required first.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int value = 0;
  const char* first = text.data();
  const auto [stop, status] = std::from_chars(first, first + text.size(), value);
  // Overflow fails here, and so does "07", while a lone "0" passes.
  if (status != std::errc() || (stop - first > 1 && *first == '0')) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(stop - first));
  if (end != '\0') {
    if (text.empty() || text.front() != end) return std::nullopt;
    text.remove_prefix(1);
  }
  return value;
}

}  // namespace

std::string message_text(MessageTag tag) {
  return std::string(prefix) + std::to_string(tag.client) + ' ' + std::to_string(tag.seq);
}

std::optional<MessageTag> parse_message_text(std::string_view text) {
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  text.remove_prefix(prefix.size());
  const auto client = number(text, ' ');
  if (!client) return std::nullopt;
  const auto seq = number(text, '\0');
  // "load 3 12" gives {3, 12}; "load 3 12x" leaves "x" and is refused.
  if (!seq || !text.empty()) return std::nullopt;
  return MessageTag{*client, *seq};
}

}  // namespace ezu::load
