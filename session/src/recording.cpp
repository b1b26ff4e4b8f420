/*
 * Converts calls made on the chat client to JSON lines and back, and appends such lines to a file.
 * Writing and reading mirror each other: the call's function selects which members a line carries,
 * and shared helpers settle how strings and integers are represented. While a line is read, a bad
 * member travels as an exception and leaves parse_call as an error text, whereas a failed write is
 * thrown to the caller of record.
 */
#include "recording.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace ezu::host {
namespace {

using nlohmann::json;

// Both directions look names up here, so a new function needs a row as well as a case in each
// switch below.
constexpr std::array<std::pair<Function, const char*>, 9> function_names{{
    {Function::create, "create"},
    {Function::connected, "connected"},
    {Function::receive, "receive"},
    {Function::join, "join"},
    {Function::send, "send"},
    {Function::tick, "tick"},
    {Function::drain, "drain"},
    {Function::disconnected, "disconnected"},
    {Function::destroy, "destroy"},
}};

// The fallback "?" matches no row, so parse_call would reject a line that carries it.
const char* name_of(Function function) {
  for (const auto& [f, name] : function_names)
    if (f == function) return name;
  return "?";
}

std::optional<Function> function_named(const std::string& name) {
  for (const auto& [f, n] : function_names)
    if (name == n) return f;
  return std::nullopt;
}

// Building a json string checks nothing; it is dump, with its default strict error handling, that
// throws type_error on malformed UTF-8. The serialized text itself is discarded.
bool well_formed_utf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// Without the hex form, the dump in to_json_line would throw on such text. The single byte 0xff,
// for instance, becomes {"hex":"ff"}.
json string_value(const std::string& text) {
  if (well_formed_utf8(text)) return text;
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    hex += digits[byte >> 4U];
    hex += digits[byte & 0x0fU];
  }
  return json{{"hex", hex}};
}

// Upper-case digits are accepted too, although string_value writes lower-case ones only; -1 marks
// any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The record's own reading errors, reported with the member at fault.
struct BadMember : std::runtime_error {
  explicit BadMember(const char* member)
      : std::runtime_error(std::string("missing or invalid \"") + member + "\"") {}
};

// Undoes string_value, taking either a plain string or the hex object. The digits "6869" give
// 6*16+8 = 104 and 6*16+9 = 105, the bytes of "hi"; an empty digit string gives an empty result.
std::string read_string(const json& line, const char* member) {
  const auto it = line.find(member);
  if (it == line.end()) throw BadMember(member);
  if (it->is_string()) return it->get<std::string>();
  // An object with any further member is refused, and end() stands for every shape that is not the
  // hex form.
  const auto hex = it->is_object() && it->size() == 1 ? it->find("hex") : it->end();
  if (hex == it->end() || !hex->is_string()) throw BadMember(member);
  const auto& digits = hex->get_ref<const std::string&>();
  if (digits.size() % 2 != 0) throw BadMember(member);
  std::string bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = hex_digit(digits[i]);
    const int low = hex_digit(digits[i + 1]);
    if (high < 0 || low < 0) throw BadMember(member);
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::int64_t read_integer(const json& line, const char* member) {
  const auto it = line.find(member);
  // A number written with a fraction or exponent, such as 1.0, is parsed as floating point and
  // refused here.
  if (it == line.end() || !it->is_number_integer()) throw BadMember(member);
  // Read as unsigned, a value above the largest signed one would wrap.
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    throw BadMember(member);
  return it->get<std::int64_t>();
}

}  // namespace

// Members come out in alphabetical order whatever the order of assignment, because json keeps its
// objects sorted by key.
std::string to_json_line(const Call& call) {
  json line{{"call", name_of(call.function)}};
  switch (call.function) {
    case Function::create:
      line["mode"] = call.mode == Delivery::queue ? "queue" : "callback";
      break;
    case Function::connected:
      line["token"] = string_value(call.text.value_or(""));
      line["now"] = call.now;
      line["result"] = call.result;
      break;
    case Function::receive:
      // Only here does a missing text become null; the other functions write an empty string for
      // it. Replay needs the difference between a null frame and an empty one.
      line["frame"] = call.text ? string_value(*call.text) : json(nullptr);
      line["result"] = call.result;
      break;
    case Function::join:
      line["channel"] = string_value(call.text.value_or(""));
      line["now"] = call.now;
      line["result"] = call.result;
      break;
    case Function::send:
      line["text"] = string_value(call.text.value_or(""));
      line["clientId"] = string_value(call.client_id);
      line["now"] = call.now;
      line["result"] = call.result;
      break;
    case Function::tick:
      line["now"] = call.now;
      break;
    case Function::drain:
      // A drain keeps its event count in the result field, and parse_call puts it back there.
      line["events"] = call.result;
      break;
    case Function::disconnected:
    case Function::destroy:
      break;
  }
  return line.dump();
}

std::optional<Call> parse_call(std::string_view text, std::string& error) {
  // With exceptions turned off, a syntax error yields a discarded value, which is no object, so
  // one check covers both malformed text and other kinds of JSON.
  const json line = json::parse(text, nullptr, false);
  if (!line.is_object()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  try {
    Call call;
    const auto function = function_named(read_string(line, "call"));
    if (!function) throw BadMember("call");
    call.function = *function;
    switch (call.function) {
      case Function::create: {
        const auto mode = read_string(line, "mode");
        if (mode != "callback" && mode != "queue") throw BadMember("mode");
        call.mode = mode == "queue" ? Delivery::queue : Delivery::callback;
        break;
      }
      case Function::connected:
        call.text = read_string(line, "token");
        call.now = read_integer(line, "now");
        call.result = read_integer(line, "result");
        break;
      case Function::receive:
        // The presence check must come first: operator[] on a const json has undefined behaviour
        // when the key is absent. A missing frame is thus an error, while an explicit null leaves
        // the text without a value.
        if (!line.contains("frame")) throw BadMember("frame");
        if (!line["frame"].is_null()) call.text = read_string(line, "frame");
        call.result = read_integer(line, "result");
        break;
      case Function::join:
        call.text = read_string(line, "channel");
        call.now = read_integer(line, "now");
        call.result = read_integer(line, "result");
        break;
      case Function::send:
        call.text = read_string(line, "text");
        call.client_id = read_string(line, "clientId");
        call.now = read_integer(line, "now");
        call.result = read_integer(line, "result");
        break;
      case Function::tick:
        call.now = read_integer(line, "now");
        break;
      case Function::drain:
        call.result = read_integer(line, "events");
        break;
      case Function::disconnected:
      case Function::destroy:
        break;
    }
    return call;
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

void Recorder::record(const Call& call) {
  const std::string line = to_json_line(call) + "\n";
  // The newline is part of the counted bytes, so a short write of any portion of the line is
  // noticed. The flush hands the line to the system before record returns.
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() ||
      std::fflush(file_.get()) != 0)
    throw std::runtime_error(std::string("writing the record failed: ") + std::strerror(errno));
}

}  // namespace ezu::host
