#include "recorder.hpp"

#include <gtest/gtest.h>

class client_modes : public ::testing::TestWithParam<mode> {};

EZU_IN_BOTH_MODES(client_modes);

TEST(client, null_handle_is_inert) {
  EXPECT_EQ(ezu_state(nullptr), 0);
  ezu_destroy(nullptr);
  ezu_string_free(nullptr);
  char* name = nullptr;
  char* json = nullptr;
  EXPECT_EQ(ezu_poll_event(nullptr, &name, &json), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(ezu_connected(nullptr, "token", 0), 0);
  EXPECT_EQ(ezu_join(nullptr, "channel", 0), 0);
  EXPECT_EQ(ezu_send(nullptr, "hi", "00000000-0000-0000-0000-000000000000", 0), 0);
  EXPECT_EQ(ezu_receive(nullptr, "{}"), 0);
  ezu_tick(nullptr, 0);
  ezu_disconnected(nullptr);
}

TEST(client, created_in_queue_mode_is_disconnected_and_empty) {
  ezu_client* client = ezu_create(nullptr, nullptr);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(ezu_state(client), 0);
  char* name = nullptr;
  char* json = nullptr;
  EXPECT_EQ(ezu_poll_event(client, &name, &json), 0);
  ezu_destroy(client);
}

TEST_P(client_modes, connected_emits_state_then_auth_frame) {
  recorder r(GetParam());
  EXPECT_EQ(ezu_connected(r.client(), "tok\"en", 5), 1);
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":1})"},
                              {"send", R"({"gameToken":"tok\"en","type":"auth"})"}}));
  EXPECT_EQ(r.state(), 1);
}
