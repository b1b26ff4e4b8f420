#include "parse.hpp"

#include "../client/json_text.hpp"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Builds the value from the parser's events, checking each event's depth (the
// number of containers open around it) against the nesting limit. nlohmann's
// own callback hook would do the same, but it rescans the enclosing container
// at the end of every object and array, which is quadratic in the worst case;
// this handler keeps the parse linear.
class guarded_builder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  guarded_builder() = default;  // NOLINT(bugprone-exception-escape): see owned_json
  guarded_builder(const guarded_builder&) = delete;
  guarded_builder& operator=(const guarded_builder&) = delete;
  ~guarded_builder() { dismantle(root_); }

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(number_integer_t value) { return add(value); }
  bool number_unsigned(number_unsigned_t value) { return add(value); }
  bool number_float(number_float_t value, const string_t&) { return add(value); }
  bool string(string_t& value) { return add(value); }
  bool binary(binary_t& value) { return add(json::binary(value)); }

  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    check_depth();
    member_ = &(*open_.back())[name];
    // A repeated key: the earlier value is overwritten, so take it apart first.
    dismantle(*member_);
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& failure) {
    throw failure;
  }

  json take() noexcept { return std::move(root_); }

 private:
  void check_depth() const {
    if (open_.size() > static_cast<std::size_t>(nesting_limit))
      throw std::runtime_error("Frame nesting limit exceeded.");
  }

  template <typename Value>
  bool add(Value&& value) {
    check_depth();
    place(json(std::forward<Value>(value)));
    return true;
  }

  bool open(json::value_t kind) {
    check_depth();
    open_.push_back(place(json(kind)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  json* place(json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  json root_;
  std::vector<json*> open_;
  json* member_ = nullptr;
};

}  // namespace

std::size_t bounded_length(const char* text, std::size_t limit) noexcept {
  const void* end = std::memchr(text, '\0', limit + 1);
  return end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : limit + 1;
}

json parse(const char* text) {
  const std::size_t length = text ? bounded_length(text, frame_size_limit) : frame_size_limit + 1;
  if (length > frame_size_limit) throw std::runtime_error("Frame exceeds 1 MiB.");
  guarded_builder builder;
  json::sax_parse(text, text + length, &builder, json::input_format_t::json, true, false);
  return builder.take();
}
