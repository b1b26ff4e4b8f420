#include "json_text.hpp"

#include <memory>

namespace {
// The serializer takes its output through a shared pointer; aliasing an empty
// owner hands it the local adapter without the control block that dump()
// allocates for every text.
void write_text(const json& value, json::error_handler_t handler, std::string& out) {
  out.clear();
  nlohmann::detail::output_string_adapter<char, std::string> adapter(out);
  const nlohmann::detail::output_adapter_t<char> output(std::shared_ptr<void>(), &adapter);
  nlohmann::detail::serializer<json>(output, ' ', handler).dump(value, false, false, 0);
}
}  // namespace

void write_replacing_text(const json& value, std::string& out) {
  write_text(value, json::error_handler_t::replace, out);
}

void write_strict_text(const json& value, std::string& out) {
  write_text(value, json::error_handler_t::strict, out);
}

std::string strict_text(const json& value) {
  std::string text;
  write_strict_text(value, text);
  return text;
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
