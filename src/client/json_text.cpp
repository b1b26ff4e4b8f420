#include "json_text.hpp"

namespace {
std::string text_of(const json& value, json::error_handler_t handler) {
  return value.dump(-1, ' ', false, handler);
}
}  // namespace

std::string replacing_text(const json& value) {
  return text_of(value, json::error_handler_t::replace);
}

std::string strict_text(const json& value) {
  return text_of(value, json::error_handler_t::strict);
}

void dismantle(json& value) noexcept {
  if (auto* array = value.get_ptr<json::array_t*>()) {
    for (json& element : *array) dismantle(element);
    array->clear();
  } else if (auto* object = value.get_ptr<json::object_t*>()) {
    for (auto& member : *object) dismantle(member.second);
    object->clear();
  }
}
