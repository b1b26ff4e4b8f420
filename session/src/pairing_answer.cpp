/*
 * Sorts a response into a value, a refusal or neither; neither means a 200 whose member is missing
 * or empty, which the caller has to report.
 */
#include "pairing_answer.hpp"

#include "ezu_chat.hpp"

namespace ezu::host {
namespace {

constexpr std::size_t longest_reason = 200;

// A member of a JSON answer, read by the library; empty when absent.
std::string member(const std::string& json, const char* key) {
  const ezu::detail::library_string value(ezu_json_string(json.c_str(), key));
  return value ? std::string(value.get()) : std::string();
}

std::string shown(std::string text) {
  // Cutting first bounds the work on a long body.
  if (text.size() > longest_reason) text.resize(longest_reason);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return text;
}

}  // namespace

PairingAnswer read_pairing_answer(unsigned status, const std::string& body, const char* key) {
  PairingAnswer answer;
  if (status != 200) {
    std::string reason = member(body, "error");
    // A body without an "error" text is quoted itself; if that is empty too, the refusal is just
    // "HTTP 404", say.
    if (reason.empty()) reason = body;
    reason = shown(std::move(reason));
    answer.refusal = "HTTP " + std::to_string(status) + (reason.empty() ? "" : ": " + reason);
    return answer;
  }
  std::string value = member(body, key);
  if (!value.empty()) answer.value = std::move(value);
  return answer;
}

}  // namespace ezu::host
