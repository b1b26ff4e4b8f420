/*
 * Checks that a message's text gives back the client and seq it was made from, and that near
 * misses are refused.
 */
#include "message_text.hpp"

#include <gtest/gtest.h>

namespace ezu::load {
namespace {

TEST(MessageText, ReadsBackWhatItWrites) {
  // 2147483647 is the largest 32-bit int; the next number up is among the refused texts below.
  for (const MessageTag tag : {MessageTag{0, 0}, MessageTag{7, 199}, MessageTag{49, 2147483647}}) {
    const auto parsed = parse_message_text(message_text(tag));
    ASSERT_TRUE(parsed) << message_text(tag);
    EXPECT_EQ(parsed->client, tag.client);
    EXPECT_EQ(parsed->seq, tag.seq);
  }
}

TEST(MessageText, RefusesEveryOtherText) {
  for (const char* text : {"", "load", "load ", "load 1", "load 1 ", "load 1 2 ", "load 1  2",
                           "load -1 2", "load 1 -2", "load +1 2", "load 01 2", "load 1 02",
                           "load 1 2x", "Load 1 2", " load 1 2", "load 1 2147483648", "gg"}) {
    EXPECT_FALSE(parse_message_text(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace ezu::load
