// ezu_json_string on a document and a key both taken from the input, checked
// against an independent reading of the document with the JSON library.
//
// Input: one byte n, then n bytes of key, then the document.

#include "fuzz_support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr std::size_t size_limit = 1048576;
constexpr int nesting_limit = 32;

// The depth of a value is the number of containers around it; no value, key
// or container may lie inside more than the limit. The walk stops one level
// past the limit, so its recursion stays shallow.
bool within_nesting(const nlohmann::json& value, int depth) {
  if (depth > nesting_limit) return false;
  if (!value.is_structured()) return true;
  for (const auto& child : value) {
    if (!within_nesting(child, depth + 1)) return false;
  }
  return true;
}

std::optional<std::string> expected_member(const std::string& document, const std::string& key) {
  if (document.size() > size_limit) return std::nullopt;
  const auto value = nlohmann::json::parse(document, nullptr, false, false);
  if (value.is_discarded() || !within_nesting(value, 0) || !value.is_object()) return std::nullopt;
  const auto member = value.find(key);
  if (member == value.end()) return std::nullopt;
  if (member->is_string()) return member->get<std::string>();
  return member->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t key_length = std::min<std::size_t>(data[0], size - 1);
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string key_bytes(bytes + 1, key_length);
  const std::string document_bytes(bytes + 1 + key_length, size - 1 - key_length);

  // Both arguments are C strings: what lies after an embedded NUL is not seen.
  const std::string key(key_bytes.c_str());
  const std::string document(document_bytes.c_str());

  char* result = ezu_json_string(document_bytes.c_str(), key_bytes.c_str());
  const auto expected = expected_member(document, key);
  FUZZ_CHECK((result != nullptr) == expected.has_value());
  if (result != nullptr) FUZZ_CHECK(holds_text(result, *expected));
  ezu_string_free(result);

  FUZZ_CHECK(ezu_json_string(nullptr, key.c_str()) == nullptr);
  FUZZ_CHECK(ezu_json_string(document.c_str(), nullptr) == nullptr);
  return 0;
}
