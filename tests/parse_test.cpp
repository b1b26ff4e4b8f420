/*
 * Pins down `parse` from two sides: fixed expectations for size, syntax, nesting and NUL handling,
 * and a comparison with `reference_parse`, which puts the same limits on the JSON library's
 * callback parser. Small builders produce the nested, repeated and padded texts. For the
 * comparison, `outcome_of` turns a returned value or a thrown exception into one record, so both
 * parsers can be checked field by field. The last tests run inputs at or padded to the size limit.
 */
#include "protocol/parse.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

using nlohmann::json;

namespace {

constexpr std::size_t frame_limit = 1048576;
const std::string too_large = "Frame exceeds 1 MiB.";
const std::string too_deep = "Frame nesting limit exceeded.";

std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// `count` arrays, the innermost holding `inner`.
std::string nested_arrays(std::size_t count, const std::string& inner = "") {
  // The brackets always balance, so with an empty `inner` the innermost array is simply empty: a
  // count of 2 gives `[[]]`.
  return repeat("[", count) + inner + repeat("]", count);
}

// `count` objects each holding the next under "a", the innermost holding `members`.
std::string nested_objects(std::size_t count, const std::string& members = "") {
  // `count` must be at least 1, because `count - 1` is unsigned and would wrap at zero. The
  // innermost object is written separately, so a count of 2 with `"b":1` gives `{"a":{"b":1}}`.
  return repeat(R"({"a":)", count - 1) + "{" + members + "}" + repeat("}", count - 1);
}

// Trailing spaces are JSON white space, so padding changes the size but not the parsed value. A
// text longer than `length` would be cut short, so callers must start below it.
std::string padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

// What a parse came to: the value, or the dynamic type and text of what it threw.
struct outcome {
  // Empty when the parse returned. This is what tells a parsed `null` from a failure, since both
  // leave `value` null.
  std::string thrown;
  std::string message;
  json value;
};

template <typename Parser>
outcome outcome_of(Parser&& parser, const std::string& text) {
  try {
    return {"", "", parser(text.c_str())};
  } catch (const std::exception& failure) {
    // `typeid` on a reference to a polymorphic class yields the dynamic type, so catching by the
    // base class loses nothing.
    return {typeid(failure).name(), failure.what(), json()};
  }
}

// Demands exactly `std::runtime_error`. A JSON library exception, or a class derived from
// `std::runtime_error`, fails the type comparison even if its text matches.
void expect_refused(const char* text, const std::string& message) {
  try {
    parse(text);
    ADD_FAILURE() << "accepted";
  } catch (const std::exception& failure) {
    EXPECT_EQ(typeid(failure), typeid(std::runtime_error));
    EXPECT_EQ(failure.what(), message);
  }
}

// The library's documented behaviour, written as the JSON library's own
// callback parser: used as the reference that `parse` must match exactly.
json reference_parse(const char* text) {
  // The null test must come first, as `strlen` may not be given a null pointer. Both cases share
  // one message.
  if (text == nullptr || std::strlen(text) > frame_limit) throw std::runtime_error(too_large);
  // The last two arguments make errors throw and keep comments a syntax error.
  return json::parse(
      text,
      [](int depth, json::parse_event_t, json&) {
        // A container's start is reported at its parent's depth, counted from 0, while keys and
        // scalars are reported at the number of open containers. The 33rd array therefore starts
        // at depth 32 and passes, but a number inside it is at depth 33 and throws.
        if (depth > 32) throw std::runtime_error(too_deep);
        return true;
      },
      true, false);
}

}  // namespace

TEST(parse, size_limit_is_1_mib_before_the_first_nul) {
  const std::string exact = padded(R"({"a":[1,2]})", frame_limit);
  EXPECT_EQ(parse(exact.c_str()), json::parse(R"({"a":[1,2]})"));
  // Only the bytes before the NUL count, so a buffer larger than the limit is still accepted.
  EXPECT_EQ(parse((exact + '\0' + "trailing bytes").c_str()), json::parse(R"({"a":[1,2]})"));
  expect_refused((exact + " ").c_str(), too_large);
  // Refused for its size even though it is not JSON at all.
  expect_refused(std::string(frame_limit + 1, '[').c_str(), too_large);
  expect_refused(nullptr, too_large);
}

TEST(parse, malformed_text_throws_the_json_library_parse_error) {
  // Covers empty input, trailing commas, comments, trailing content, unclosed containers, invalid
  // UTF-8 and a lone surrogate escape.
  const char* const cases[] = {
      "",          " \t\r\n",       "[1,]",    R"({"a":1,})", "/* note */ 1", "1 // note",
      "1 2",       "{} {}",         "[1",      R"({"a"})",    "\"\xFF\"",     "\"\xC3\"",
      "'single'",  "NaN",           "01",      "[1]x",        "tru",          "\"\\ud800\"",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse(text), json::parse_error);
  }
}

TEST(parse, nesting_limit_is_32_containers) {
  struct row {
    const char* label;
    std::string text;
    bool accepted;
  };
  // Pairs on both sides of the limit show that an empty container may sit one level deeper than
  // one with content. Where garbage or a missing bracket follows, the depth error wins because the
  // 34th bracket is reached first.
  const row rows[] = {
      {"32 arrays around a number", nested_arrays(32, "1"), true},
      {"33 arrays around a number", nested_arrays(33, "1"), false},
      {"33 empty arrays", nested_arrays(33), true},
      {"34 empty arrays", nested_arrays(34), false},
      {"34 arrays, then garbage", nested_arrays(34) + "garbage", false},
      {"34 unclosed arrays", repeat("[", 34), false},
      {"33 objects, innermost empty", nested_objects(33), true},
      {"33 objects, innermost with a member", nested_objects(33, R"("b":1)"), false},
      {"32 objects, innermost holding an empty array", nested_objects(32, R"("b":[])"), true},
      {"32 arrays around an empty object", nested_arrays(32, "{}"), true},
      {"32 arrays around an object with a member", nested_arrays(32, R"({"b":1})"), false},
      {"33 arrays around an empty object", nested_arrays(33, "{}"), false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    if (r.accepted)
      EXPECT_EQ(parse(r.text.c_str()), json::parse(r.text));
    else
      expect_refused(r.text.c_str(), too_deep);
  }
}

TEST(parse, top_level_scalars_come_back_as_scalars) {
  EXPECT_EQ(parse("42"), json(42));
  // JSON numbers compare equal across integer and floating types, so equality with 42 alone would
  // also accept 42.0.
  EXPECT_TRUE(parse("42").is_number_integer());
  EXPECT_EQ(parse(" -1.5 "), json(-1.5));
  EXPECT_EQ(parse(R"("text")"), json("text"));
  EXPECT_EQ(parse("true"), json(true));
  EXPECT_EQ(parse("false"), json(false));
  EXPECT_TRUE(parse("null").is_null());
}

TEST(parse, stops_at_the_first_nul) {
  // The explicit length of 15 keeps the bytes after the NUL in the string; constructing from the
  // bare literal would drop them and test nothing.
  EXPECT_EQ(parse(std::string("[1]\0[2, garbage", 15).c_str()), json::array({1}));
  EXPECT_THROW(parse(std::string("\0[1]", 4).c_str()), json::parse_error);
  // The NUL ends the text even inside a string literal.
  EXPECT_THROW(parse(std::string("\"ab\0cd\"", 7).c_str()), json::parse_error);
}

#if defined(__unix__) || defined(__APPLE__)
TEST(parse, reads_nothing_past_the_nul) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // `mmap` signals failure with `MAP_FAILED`, not with a null pointer.
  ASSERT_NE(mapping, MAP_FAILED);
  char* base = static_cast<char*>(mapping);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  // Any read past the terminating NUL lands on the inaccessible page.
  const char text[] = R"({"a":[1,"x"]})";
  // `sizeof text` includes the terminator, 14 bytes here, so the NUL is the last byte of the
  // readable page.
  char* start = base + page - sizeof text;
  std::memcpy(start, text, sizeof text);
  EXPECT_EQ(parse(start), json::parse(text));
  munmap(mapping, 2 * page);
}
#endif

// `parse` builds its value from the JSON library's event interface instead of
// the library's callback parser, which is quadratic on long containers. Both
// must agree on every input: the same value, or the same exception type and text.
TEST(parse, agrees_with_the_callback_parser) {
  const std::string cases[] = {
      // accepted
      "{}", "[]", R"({"a":1,"a":2})", R"({"a":{"x":1},"b":[],"a":[2]})",
      "[1.5,-0.0,1e308,2.5e-3,1E2,0.1,-0]",
      "[18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
      R"(["\u00e9\ud83d\ude00\u0000x","\"\\\/\b\f\n\r\t"])", "\"\xC3\xA9\xF0\x9F\x98\x80\"",
      " \t\n{\"k\" : [ true , false , null ] } \r\n", "123", "\"s\"", "null",
      nested_arrays(32, "1"), nested_arrays(33), nested_objects(33),
      nested_objects(32, R"("b":[],"c":{})"), nested_arrays(31, R"({"k":"v","l":[]})"),
      nested_objects(16, nested_arrays(16)),
      // malformed
      "", "   ", "[1,]", R"({"a":1,})", "/* c */ 1", "// c\n1", "1 2", "{} {}", "[1", R"({"a"})",
      R"({1:2})", "\"\xFF\"", "\"\xC3\"", "\"\xED\xA0\x80\"", R"("\ud800")", R"("\u12")", "01",
      "1e400", "-1e400", "[1]x", "tru", "NaN", "\"line\nbreak\"",
      repeat("[", 33) + repeat("]", 32), nested_arrays(32, "1,") + "x",
      // nesting: by scalar, key, array start, object start, with and without later errors
      nested_arrays(33, "1"), nested_arrays(33, R"("s")"), nested_arrays(33, "null"),
      nested_objects(33, R"("k":1)"), nested_objects(33, R"("k")"), nested_arrays(34),
      nested_arrays(33, "{}"), nested_arrays(32, R"({"k":1})"), repeat("[", 100) + "x",
      nested_arrays(34) + "garbage", nested_objects(33, R"("k":1,,)"),
      nested_objects(20, nested_arrays(13, "1")), nested_objects(20, nested_arrays(14)),
      "[1,," + nested_arrays(40), R"({"a":)" + nested_arrays(40) + "}",
  };
  for (const auto& text : cases) {
    // Long cases are cut to 80 characters to keep failure output readable.
    SCOPED_TRACE(text.size() > 80 ? text.substr(0, 80) + "..." : text);
    const outcome ours = outcome_of(parse, text);
    const outcome reference = outcome_of(reference_parse, text);
    EXPECT_EQ(ours.thrown, reference.thrown);
    EXPECT_EQ(ours.message, reference.message);
    EXPECT_EQ(ours.value, reference.value);
    // Serialising catches what equality misses: -0.0 equals 0.0, and 1 equals 1.0, yet each prints
    // differently. After a failure both sides print `null`.
    EXPECT_EQ(ours.value.dump(), reference.value.dump());
  }
}

TEST(parse, a_1_mib_array_of_empty_objects_parses) {
  // 3n + 1 bytes: exactly the size limit.
  const std::size_t count = (frame_limit - 1) / 3;
  // With 349,525 elements, the first 349,524 take three bytes each including the comma, and the
  // outer bracket plus `{}]` add four: 1,048,576 in total.
  const std::string text = "[" + repeat("{},", count - 1) + "{}]";
  ASSERT_EQ(text.size(), frame_limit);
  const json value = parse(text.c_str());
  ASSERT_TRUE(value.is_array());
  ASSERT_EQ(value.size(), count);
  // A fatal assertion stops at the first mismatch instead of reporting hundreds of thousands.
  for (const json& element : value) ASSERT_EQ(element, json::object());
}

TEST(parse, a_long_flat_array_at_the_nesting_limit_parses) {
  // 31 arrays put each object's member at depth 32.
  constexpr std::size_t depth = 31;
  constexpr std::size_t count = 70000;
  std::string flat;
  for (std::size_t i = 0; i < count; ++i)
    flat += (i ? "," : "") + std::string(R"({"k":)") + std::to_string(i) + "}";
  // The unpadded text is 828,951 bytes, so spaces fill the rest up to the limit. The next
  // assertion proves that nothing was cut off.
  const std::string text = padded(nested_arrays(depth, flat), frame_limit);
  ASSERT_LE(nested_arrays(depth, flat).size(), frame_limit);

  const json value = parse(text.c_str());
  const json* level = &value;
  // `value` is already the first array, so 30 steps lead to the 31st, which holds the objects.
  for (std::size_t i = 1; i < depth; ++i) {
    ASSERT_TRUE(level->is_array());
    ASSERT_EQ(level->size(), 1u);
    level = &level->front();
  }
  ASSERT_EQ(level->size(), count);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ((*level)[i], (json{{"k", i}}));
}
