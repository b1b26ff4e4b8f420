#include "recorder.hpp"

#include <gtest/gtest.h>

TEST(queue, placeholder_poll_with_null_outputs) {
  recorder r(mode::queue);
  ezu_disconnected(r.client());
  char* name = nullptr;
  EXPECT_EQ(ezu_poll_event(r.client(), &name, nullptr), 0);
  EXPECT_EQ(ezu_poll_event(r.client(), nullptr, &name), 0);
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":0})"}, {"disconnected", "{}"}}));
}
