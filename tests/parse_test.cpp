#include "protocol/parse.hpp"

#include <gtest/gtest.h>

TEST(parse, placeholder_limits) {
  EXPECT_THROW(parse(nullptr), std::runtime_error);
  EXPECT_EQ(parse("[1]"), nlohmann::json::array({1}));
}
