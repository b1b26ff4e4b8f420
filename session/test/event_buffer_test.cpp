#include "event_buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ezu::session::Event;
using ezu::session::EventBuffer;

std::vector<std::string> drain(EventBuffer& buffer) {
  std::vector<std::string> seen;
  Event event;
  while (buffer.pop(event)) seen.push_back(event.name + " " + event.json);
  return seen;
}

TEST(EventBuffer, HandsEventsOutInOrder) {
  EventBuffer buffer(8, 1024);
  buffer.push({"state", R"({"state":1})"});
  buffer.push({"message", "{}"});
  EXPECT_EQ(drain(buffer), (std::vector<std::string>{R"(state {"state":1})", "message {}"}));
  Event event;
  EXPECT_FALSE(buffer.pop(event));
}

// A game that stops polling loses the oldest chat first, never a receipt or
// a state change, and learns how many went before anything else.
TEST(EventBuffer, WhenFullTheOldestChatGoesAndOneEventSaysHowMany) {
  EventBuffer buffer(4, 1 << 20);
  buffer.push({"delivered", "1"});
  buffer.push({"message", "a"});
  buffer.push({"state", "2"});
  buffer.push({"enter", "b"});
  buffer.push({"message", "c"});  // a goes
  buffer.push({"message", "d"});  // b goes
  EXPECT_EQ(drain(buffer), (std::vector<std::string>{R"(dropped {"count":2})", "delivered 1",
                                                     "state 2", "message c", "message d"}));
}

TEST(EventBuffer, WithNoChatToDropTheOldestEventGoes) {
  EventBuffer buffer(2, 1 << 20);
  buffer.push({"state", "1"});
  buffer.push({"state", "2"});
  buffer.push({"state", "3"});
  EXPECT_EQ(drain(buffer),
            (std::vector<std::string>{R"(dropped {"count":1})", "state 2", "state 3"}));
}

// Bytes bound what a few huge frames could hold, as the count bounds many
// small ones; a single event over the bound is still handed over.
TEST(EventBuffer, TheByteLimitDropsAsTheCountDoes) {
  EventBuffer buffer(100, 20);
  buffer.push({"message", std::string(10, 'a')});
  buffer.push({"message", std::string(10, 'b')});  // 17 + 17 bytes: a goes
  buffer.push({"history", std::string(40, 'h')});  // over the bound alone: b goes
  const auto seen = drain(buffer);
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0], R"(dropped {"count":2})");
  EXPECT_EQ(seen[1], "history " + std::string(40, 'h'));
}

}  // namespace
