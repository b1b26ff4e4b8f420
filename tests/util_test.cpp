/*
 * Checks the library's stateless helpers: two that build JSON request bodies and one that reads a
 * top-level member of a JSON document. Small wrappers turn each returned C string into a
 * std::optional and release it, so the tests compare plain values, with nullopt standing for a
 * null result. Two tests hold the raw pointer instead, because they examine the buffer itself. The
 * last test repeats the calls from several threads at once.
 */
#include "ezu_chat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lets unique_ptr release strings through ezu_string_free, the library's own function, instead of
// delete. It is not invoked for a null pointer.
struct string_deleter {
  void operator()(char* text) const { ezu_string_free(text); }
};
using library_string = std::unique_ptr<char, string_deleter>;

// The text of a library string, or nothing for null; the string is released.
std::optional<std::string> text_of(char* result) {
  // Takes ownership before the copy is made, so the string is released even if that copy throws.
  const library_string owned(result);
  if (!owned) return std::nullopt;
  // Copies up to the first NUL, so anything after an embedded NUL is lost here.
  return std::string(owned.get());
}

std::optional<std::string> pair(const char* challenge, const char* channel_id, const char* name) {
  return text_of(ezu_pair_body(challenge, channel_id, name));
}

std::optional<std::string> exchange(const char* code, const char* verifier) {
  return text_of(ezu_exchange_body(code, verifier));
}

// Nullopt means the call returned null; a member whose value is JSON null gives the text "null"
// instead.
std::optional<std::string> field(const char* json_text, const char* key) {
  return text_of(ezu_json_string(json_text, key));
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace

TEST(util_pair_body, null_arguments_are_empty_strings) {
  EXPECT_EQ(pair(nullptr, nullptr, nullptr), R"({"challenge":"","channelId":"","name":""})");
  EXPECT_EQ(exchange(nullptr, nullptr), R"({"code":"","verifier":""})");
  EXPECT_EQ(pair("", "c", nullptr), R"({"challenge":"","channelId":"c","name":""})");
  EXPECT_EQ(exchange(nullptr, "v"), R"({"code":"","verifier":"v"})");
}

TEST(util_pair_body, values_are_escaped_and_members_keep_their_places) {
  EXPECT_EQ(pair("q\"b\\n\n", "caf\xC3\xA9", "tab\there"),
            "{\"challenge\":\"q\\\"b\\\\n\\n\",\"channelId\":\"caf\xC3\xA9\","
            "\"name\":\"tab\\there\"}");
  EXPECT_EQ(exchange("\x01", "\xF0\x9F\x98\x80"),
            "{\"code\":\"\\u0001\",\"verifier\":\"\xF0\x9F\x98\x80\"}");
}

TEST(util_pair_body, ill_formed_utf8_yields_null) {
  // In order: a byte UTF-8 never uses, two sequences cut short, a lone continuation byte, a
  // surrogate and an overlong form.
  const char* const ill_formed[] = {"\xFF", "a\xC3", "\xE2\x82", "\x80", "\xED\xA0\x80", "\xC0\xAF"};
  for (const char* bad : ill_formed) {
    SCOPED_TRACE(bad);
    // The bad text is tried in each argument in turn, since one bad argument has to spoil the
    // whole body.
    EXPECT_EQ(pair(bad, "c", "n"), std::nullopt);
    EXPECT_EQ(pair("c", bad, "n"), std::nullopt);
    EXPECT_EQ(pair("c", "n", bad), std::nullopt);
    EXPECT_EQ(exchange(bad, "v"), std::nullopt);
    EXPECT_EQ(exchange("c", bad), std::nullopt);
  }
}

// The strings of each pair are alive together, so different addresses prove separate buffers; had
// the first been freed, its address could be used again.
TEST(util_pair_body, each_call_returns_a_new_string) {
  const library_string first(ezu_pair_body("a", "b", "c"));
  const library_string second(ezu_pair_body("a", "b", "c"));
  const library_string third(ezu_exchange_body("a", "b"));
  const library_string fourth(ezu_exchange_body("a", "b"));
  // EXPECT_STREQ accepts two null pointers as equal, so nulls are ruled out first.
  ASSERT_TRUE(first && second && third && fourth);
  EXPECT_NE(first.get(), second.get());
  EXPECT_STREQ(first.get(), second.get());
  EXPECT_NE(third.get(), fourth.get());
  EXPECT_STREQ(third.get(), fourth.get());
}

TEST(util_json_string, member_values_as_text) {
  const char* const document =
      R"({"empty":"","text":"a\"b\\c\n\u00e9\ud83d\ude00","raw":"caf)" "\xC3\xA9" R"(",)"
      R"("nothing":null,"word":"null","yes":true,"no":false,"int":-42,"big":18446744073709551615,)"
      R"("float":1.50,"exp":1E2,"small":1.5e-7,"negzero":-0.0,"list":[1, "x", {"b":2,"a":1}],)"
      R"("object":{"z":{"y":[]},"a":"\u00e9"},"Case":1})";
  struct row {
    const char* key;
    std::optional<std::string> expected;
  };
  // Numbers are written anew: 1.50 gives 1.5, 1E2 gives 100.0 and 1.5e-7 gives 1.5e-07, while
  // 18446744073709551615 keeps all its digits. JSON null and the string "null" cannot be told
  // apart. Keys are case-sensitive, and "z" is not found because it exists only inside another
  // object.
  const row rows[] = {
      {"empty", ""},
      {"text", "a\"b\\c\n\xC3\xA9\xF0\x9F\x98\x80"},
      {"raw", "caf\xC3\xA9"},
      {"nothing", "null"},
      {"word", "null"},
      {"yes", "true"},
      {"no", "false"},
      {"int", "-42"},
      {"big", "18446744073709551615"},
      {"float", "1.5"},
      {"exp", "100.0"},
      {"small", "1.5e-07"},
      {"negzero", "-0.0"},
      {"list", R"([1,"x",{"a":1,"b":2}])"},
      {"object", "{\"a\":\"\xC3\xA9\",\"z\":{\"y\":[]}}"},
      {"Case", "1"},
      {"case", std::nullopt},
      {"missing", std::nullopt},
      {"", std::nullopt},
      {"z", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(field(document, r.key), r.expected);
  }
}

TEST(util_json_string, nested_object_text_can_be_read_again) {
  const auto nested = field(R"({"outer":{"inner":{"b":"deep","a":0},"x":1}})", "outer");
  ASSERT_EQ(nested, R"({"inner":{"a":0,"b":"deep"},"x":1})");
  const auto inner = field(nested->c_str(), "inner");
  ASSERT_EQ(inner, R"({"a":0,"b":"deep"})");
  EXPECT_EQ(field(inner->c_str(), "b"), "deep");
}

// The value is five characters with a NUL in the middle. strlen stops at 2, so six bytes are
// compared, the last being the terminator; text_of would have cut the value short.
TEST(util_json_string, escaped_nul_is_kept_in_the_returned_array) {
  const library_string result(ezu_json_string(R"({"s":"ab\u0000cd"})", "s"));
  ASSERT_TRUE(result);
  EXPECT_EQ(std::strlen(result.get()), 2u);
  EXPECT_EQ(std::memcmp(result.get(), "ab\0cd", 6), 0);
}

TEST(util_json_string, failures_yield_null) {
  // The wanted member "a" comes before the faulty part, so a null result shows that the document
  // is judged as a whole, not just up to the match.
  const std::string member_first = R"({"a":"v","b":)";
  const std::string too_large = member_first + "\"" + std::string(1048576, 'x') + "\"}";
  // The object and 32 arrays make 33 levels, one too many; at_depth below, with 31 arrays, makes
  // exactly 32.
  const std::string too_deep = member_first + repeat("[", 32) + "1" + repeat("]", 32) + "}";
  // The object is 9 bytes long, so the padding brings the text to exactly 1048576 bytes.
  const std::string at_size = std::string(R"({"a":"v"})") + std::string(1048576 - 9, ' ');
  const std::string at_depth = member_first + repeat("[", 31) + "1" + repeat("]", 31) + "}";
  // The limits themselves are fine.
  EXPECT_EQ(field(at_size.c_str(), "a"), "v");
  EXPECT_EQ(field(at_depth.c_str(), "a"), "v");

  struct row {
    const char* label;
    const char* text;
    const char* key;
  };
  const row rows[] = {
      {"null document", nullptr, "a"},
      {"null key", R"({"a":1})", nullptr},
      {"top-level array", R"([{"a":1}])", "a"},
      {"top-level string", R"("a")", "a"},
      {"top-level number", "1", "a"},
      {"top-level null", "null", "a"},
      {"empty text", "", "a"},
      {"malformed", R"({"a":1)", "a"},
      {"trailing content", R"({"a":1} {})", "a"},
      {"comment", R"({"a":1 /* c */})", "a"},
      {"ill-formed UTF-8", "{\"a\":\"\xFF\"}", "a"},
      {"member of a nested object", R"({"o":{"a":1}})", "a"},
      {"path syntax", R"({"o":{"a":1}})", "o.a"},
      {"over 1 MiB", too_large.c_str(), "a"},
      {"nested too deep", too_deep.c_str(), "a"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(field(r.text, r.key), std::nullopt);
  }
}

TEST(util_threads, run_concurrently) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  GTEST_SKIP() << "a WebAssembly build without threads";
#endif
  constexpr int thread_count = 8;
  constexpr int rounds = 500;
  // Threads only count mismatches; the single expectation runs on the main thread after they have
  // finished.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    // t is copied because the loop changes it. wrong can be a reference because the threads are
    // joined before it goes out of scope.
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < rounds; ++i) {
        // Unique to each call, such as "3-17", so a result mixed up between threads would not
        // match.
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        const std::string body = R"({"challenge":"c)" + id + R"(","channelId":"ch","name":"n"})";
        const std::string exchange_body = R"({"code":")" + id + R"(","verifier":"v"})";
        if (pair(("c" + id).c_str(), "ch", "n") != body) ++wrong;
        if (exchange(id.c_str(), "v") != exchange_body) ++wrong;
        if (field(body.c_str(), "challenge") != "c" + id) ++wrong;
        if (field(exchange_body.c_str(), "missing") != std::nullopt) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}
