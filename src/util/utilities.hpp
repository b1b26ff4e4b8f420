#pragma once

#include <string_view>

// Stateless helpers for the host; each returns a library string or throws.
char* pair_body(std::string_view challenge, std::string_view channel_id, std::string_view name);
char* exchange_body(std::string_view code, std::string_view verifier);
char* json_string(const char* json_text, std::string_view key);
