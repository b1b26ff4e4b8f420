#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

constexpr std::size_t frame_size_limit = 1048576;
constexpr int nesting_limit = 32;

// Bytes before the first NUL, but no more than limit + 1: enough to tell that
// a text is over the limit without reading the rest of it.
std::size_t bounded_length(const char* text, std::size_t limit) noexcept;

// Parses one JSON value strictly (no comments, nothing after the value) under
// the size and nesting limits. Returns the complete value or throws: a
// std::runtime_error for a null or oversize text or too deep a nesting, the
// JSON library's parse error for malformed text.
nlohmann::json parse(const char* text);
