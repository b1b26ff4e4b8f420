#include "../client/json_text.hpp"
#include "../client/library_string.hpp"
#include "../protocol/parse.hpp"
#include "utilities.hpp"

// Works on the member in place rather than on a copy: the result is the same
// and nothing half-copied can be left behind.
char* json_string(const char* json_text, std::string_view key) {
  owned_json document(parse(json_text));
  const json& member = document->at(key);
  if (member.is_string()) return library_string(member.get_ref<const std::string&>());
  return library_string(strict_text(member));
}
