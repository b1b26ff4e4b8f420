// The stateless helpers, with the library's strings copied and released.
#include <ezu_chat.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace std::string_literals;

TEST(wrapper_utilities, pairing_bodies) {
  EXPECT_EQ(ezu::pair_body("q", "lobby"s, "Rin"), R"({"challenge":"q","channelId":"lobby","name":"Rin"})");
  // Empty arguments stay as empty members, and the two UTF-8 bytes of the accented letter pass
  // through unescaped.
  EXPECT_EQ(ezu::pair_body("", "", "caf\xC3\xA9"), "{\"challenge\":\"\",\"channelId\":\"\",\"name\":\"caf\xC3\xA9\"}");
  // Both literals stand for different text: the argument is v"1, and the raw string expects its
  // quote with a backslash before it.
  EXPECT_EQ(ezu::exchange_body("c0de"s, "v\"1"), R"({"code":"c0de","verifier":"v\"1"})");
}

TEST(wrapper_utilities, json_string_reads_one_member) {
  const std::string payload = R"({"error":"Invalid Ezu frame.","n":[1, 2],"s":"a\u0000b"})";
  EXPECT_EQ(ezu::json_string(payload, "error"), "Invalid Ezu frame.");
  // A member that is not a string comes back as compact JSON text, so the space in [1, 2] is gone.
  EXPECT_EQ(ezu::json_string(payload, "n"s), "[1,2]");
  // The payload holds the six-character escape, not a NUL byte, so it passes the argument check.
  // Decoding yields the byte, and the C string ends there, after "a".
  EXPECT_EQ(ezu::json_string(payload, "s"), "a");
}

TEST(wrapper_utilities, none_where_the_library_returns_null) {
  // 0xFF never occurs in UTF-8, and 0xC3 below is a lead byte without its continuation.
  EXPECT_EQ(ezu::pair_body("\xFF", "c", "n"), std::nullopt);
  EXPECT_EQ(ezu::exchange_body("c", "\xC3"), std::nullopt);
  EXPECT_EQ(ezu::json_string(R"({"a":1})", "b"), std::nullopt);
  EXPECT_EQ(ezu::json_string("[1]", "a"), std::nullopt);
  EXPECT_EQ(ezu::json_string("{", "a"), std::nullopt);
}

// A NUL byte would cut the text short, and a null pointer is no text: both
// are the caller's error.
TEST(wrapper_utilities, arguments_that_cannot_cross_whole_throw) {
  // The NUL is tried in every argument position, so a check left out for one argument makes its
  // own call fail.
  const std::string with_nul = "a\0b"s;
  const std::function<void()> calls[] = {
      [&] { ezu::pair_body(with_nul, "c", "n"); },
      [&] { ezu::pair_body("c", with_nul, "n"); },
      [&] { ezu::pair_body("c", "n", with_nul); },
      [&] { ezu::pair_body(nullptr, "c", "n"); },
      [&] { ezu::pair_body("c", "n", nullptr); },
      [&] { ezu::exchange_body(with_nul, "v"); },
      [&] { ezu::exchange_body("c", with_nul); },
      [&] { ezu::exchange_body(nullptr, "v"); },
      [&] { ezu::exchange_body("c", nullptr); },
      [&] { ezu::json_string(R"({"a":1})"s + with_nul, "a"); },
      [&] { ezu::json_string(R"({"a":1})", "a\0"s); },
      [&] { ezu::json_string(nullptr, "a"); },
      [&] { ezu::json_string(R"({"a":1})", nullptr); },
  };
  for (const auto& call : calls) EXPECT_THROW(call(), std::invalid_argument);
}

}  // namespace
