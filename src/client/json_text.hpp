#pragma once

#include <nlohmann/json.hpp>

#include <string>

using nlohmann::json;

// Compact text, members in key order, non-ASCII as raw UTF-8. The writers
// replace the contents of out, so a buffer kept between calls keeps its
// capacity and a payload costs no allocation once it has grown.
void write_replacing_text(const json& value, std::string& out);  // ill-formed UTF-8 becomes U+FFFD
void write_strict_text(const json& value, std::string& out);     // throws on ill-formed UTF-8
std::string strict_text(const json& value);

// nlohmann's destructor of a non-empty container allocates, and an allocation
// failure inside a destructor terminates the process. Every container the
// library owns is therefore emptied bottom-up, which allocates nothing, before
// it is destroyed.
void dismantle(json& value) noexcept;

class owned_json {
 public:
  // nlohmann's null constructor is noexcept, though it delegates to one that is not.
  owned_json() = default;  // NOLINT(bugprone-exception-escape)
  explicit owned_json(json&& value) noexcept : value_(std::move(value)) {}
  owned_json(const owned_json&) = delete;
  owned_json& operator=(const owned_json&) = delete;
  ~owned_json() { dismantle(value_); }

  json& operator*() noexcept { return value_; }
  json* operator->() noexcept { return &value_; }

 private:
  json value_;
};

// Adds members to an object (or turns null into one), one at a time, so that a
// failure half-way leaves only what an owner can take apart.
inline void put_members(json&) {}

template <typename Value, typename... Rest>
void put_members(json& object, const char* key, Value&& value, Rest&&... rest) {
  // nlohmann turns null into an object before allocating its map, and a failed
  // allocation there would leave an object without one.
  if (object.is_null()) object = json::object();
  object[key] = std::forward<Value>(value);
  put_members(object, std::forward<Rest>(rest)...);
}
