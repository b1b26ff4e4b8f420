/*
 * Builds the JSON request bodies for the host as library strings. Each function passes alternating
 * keys and values to one template, which fills an object and serialises it strictly, so quotes in
 * an argument are escaped.
 */
#include "../client/json_text.hpp"
#include "../client/library_string.hpp"
#include "utilities.hpp"

namespace {
template <typename... Members>
char* body(Members&&... members) {
  owned_json object(json::object());
  put_members(*object, std::forward<Members>(members)...);
  return library_string(strict_text(*object));
}
}  // namespace

char* pair_body(std::string_view challenge, std::string_view channel_id, std::string_view name) {
  return body("challenge", challenge, "channelId", channel_id, "name", name);
}

char* exchange_body(std::string_view code, std::string_view verifier) {
  return body("code", code, "verifier", verifier);
}
