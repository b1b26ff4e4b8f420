/*
 * Feeds read_pairing_answer a status, a body and the member to look for, and checks the two
 * results it can give. Under status 200 refusal stays empty even when the body has no usable
 * member, so a caller must test value as well. Under the other statuses here value is empty and
 * refusal holds one short line to print.
 */
#include "pairing_answer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using ezu::host::read_pairing_answer;

TEST(PairingAnswer, PassesOnTheMemberOfAnAnswer) {
  const struct {
    unsigned status;
    std::string body;
    std::optional<std::string> code;
  } cases[] = {
      {200, R"({"code":"abc"})", "abc"},
      {200, R"({"code":""})", std::nullopt},
      {200, R"({"token":"abc"})", std::nullopt},
      {200, R"({"code":5})", "5"},  // the library reads any scalar as text
      {200, "not JSON", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto answer = read_pairing_answer(c.status, c.body, "code");
    EXPECT_EQ(answer.value, c.code) << c.body;
    EXPECT_EQ(answer.refusal, "") << c.body;
  }
}

TEST(PairingAnswer, ReportsARefusalShortAndHarmlessToATerminal) {
  const struct {
    unsigned status;
    std::string body;
    std::string refusal;
  } cases[] = {
      {400, R"({"error":"bad verifier"})", "HTTP 400: bad verifier"},
      {500, "", "HTTP 500"},
      {404, "no such \x1b]0;title\x07 page\r\n", "HTTP 404: no such ?]0;title? page??"},
      {400, R"({"error":"a\u001b[2Jb"})", "HTTP 400: a?[2Jb"},
      {403, std::string(5000, 'x'), "HTTP 403: " + std::string(200, 'x')},
      {200 + 1, R"({"code":"abc"})", R"(HTTP 201: {"code":"abc"})"},
  };
  for (const auto& c : cases) {
    const auto answer = read_pairing_answer(c.status, c.body, "code");
    EXPECT_EQ(answer.refusal, c.refusal) << c.body;
    EXPECT_FALSE(answer.value) << c.body;
  }
}

}  // namespace
