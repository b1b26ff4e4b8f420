/*
 * Files with exact contents are written to the temporary directory to check which tokens
 * read_token_file returns and which files it refuses.
 */
#include "token_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using ezu::chat::read_token_file;

// Each test writes a file of its own: ctest runs them in parallel.
std::string written(const std::string& content) {
  const std::string path = testing::TempDir() + "token_file_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  // Binary mode keeps "\r\n" as it is, and the stream is closed before the path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// One line break goes, no more: "Rin\n\n" keeps its first, and spaces stay.
TEST(TokenFile, ReadsTheTokenWithoutItsLineBreak) {
  const struct {
    std::string content;
    std::string token;
  } cases[] = {
      {"Rin", "Rin"},
      {"Rin\n", "Rin"},
      {"Rin\r\n", "Rin"},
      {"Rin\n\n", "Rin\n"},
      {" Rin ", " Rin "},
      {std::string(65536, 't'), std::string(65536, 't')},
  };
  for (const auto& c : cases) EXPECT_EQ(read_token_file(written(c.content)), c.token) << c.content;
}

TEST(TokenFile, RefusesWhatHoldsNoToken) {
  // With 65536 bytes accepted above, 65537 marks the limit exactly.
  const std::string refused[] = {"", "\n", "\r\n", std::string(65537, 't')};
  for (const auto& content : refused)
    EXPECT_THROW(read_token_file(written(content)), std::runtime_error) << content.size();
  EXPECT_THROW(read_token_file(testing::TempDir() + "no_such_token_file"), std::runtime_error);
}

}  // namespace
