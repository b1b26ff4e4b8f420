/*
 * Runs ezu_connected and ezu_join from chosen client states, in both recorder modes, and compares
 * three things: the returned value, the exact list of events and the state left behind. Tables
 * cover acceptance and refusal, where a state error wins over an argument error. The later tests
 * look at what a join does to the current channel, to unconfirmed messages and to a running
 * deadline. Time exists only as the numbers handed to the calls and to ezu_tick, so no test
 * sleeps. Each take() empties the record, so it must follow every setup call whose events are not
 * under test.
 */
#include "host.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t earliest = std::numeric_limits<std::int64_t>::min();

// Tests compare the payload of the resulting "message" event with this same text, so it has to
// match byte for byte, key order included.
const char* const lobby_message = R"({"channelId":"lobby","text":"hi","type":"msg"})";

const event not_disconnected = error_event("Disconnect before reconnecting.");
const event token_required = error_event("A player authorization token is required.");
const event not_ready = error_event("Wait for a ready connection before joining.");
const event invalid_channel = error_event("Invalid channel ID.");

// A connect timeout fails the connection, so the client reports state 5 and the error and then
// asks the host to close. The order is part of the expectation.
const events connect_timed_out{state_event(failed), error_event("Connection timed out."),
                               {"close", "{}"}};
// A join timeout costs only the join: the client falls back to ready and sends no close request.
const events join_timed_out{state_event(ready), error_event("Chat join timed out.")};

// One call of ezu_connected or ezu_join on a client standing in `state`.
struct command_case {
  int state;
  std::string argument;
  // 1 when the command is accepted, 0 when it is refused. A refusal in these tables raises exactly
  // one error event.
  int result;
  events expected;
  // Differs from `state` only in the accepted rows. A refused command must leave the client where
  // it stood.
  int state_after;
};

class connecting_and_joining : public ::testing::TestWithParam<mode> {
 protected:
  // Command is any callable taking the client and a C string, which lets both commands share this
  // loop although each test fixes its own `now`.
  template <typename Command>
  void run(const std::vector<command_case>& cases, Command command) {
    for (const command_case& c : cases) {
      // The size tells the 1000-byte row from the 1001-byte one, which the first 40 bytes cannot
      // do.
      SCOPED_TRACE("state " + std::to_string(c.state) + ", argument of " +
                   std::to_string(c.argument.size()) + " bytes: " + c.argument.substr(0, 40));
      // A new client for each row keeps one row's outcome from deciding the next.
      recorder r(GetParam());
      reach(r, c.state);
      EXPECT_EQ(command(r.client(), c.argument.c_str()), c.result);
      EXPECT_EQ(r.take(), c.expected);
      EXPECT_EQ(r.state(), c.state_after);
    }
  }
};

EZU_IN_BOTH_MODES(connecting_and_joining);

// The token limit lies between the rows of 1000 and 1001 characters. Blanks alone count as a
// token, but an empty string does not.
TEST_P(connecting_and_joining, connected_accepts_only_when_disconnected_and_checks_state_first) {
  const std::string longest(1000, 't');
  // Takes the token as it appears inside JSON text, so the caller writes the escapes: a tab is
  // passed here as a backslash and a t.
  const auto auth = [](const std::string& token_text) -> event {
    return {"send", R"({"gameToken":")" + token_text + R"(","type":"auth"})"};
  };
  // The ill-formed byte FF must reach the frame as EF BF BD, the UTF-8 form of the replacement
  // character. The rows that pair a bad token with a wrong state expect only the state error,
  // which fixes the order of the checks.
  run(
      {
          {disconnected, "t", 1, {state_event(connecting), auth("t")}, connecting},
          {disconnected, longest, 1, {state_event(connecting), auth(longest)}, connecting},
          {disconnected, " \t ", 1, {state_event(connecting), auth(" \\t ")}, connecting},
          {disconnected, "to\"k\\en", 1, {state_event(connecting), auth(R"(to\"k\\en)")}, connecting},
          {disconnected, "j\xC3\xA9ton", 1, {state_event(connecting), auth("j\xC3\xA9ton")}, connecting},
          {disconnected, "t\xFFk", 1, {state_event(connecting), auth("t\xEF\xBF\xBDk")}, connecting},
          {disconnected, longest + "t", 0, {token_required}, disconnected},
          {disconnected, "", 0, {token_required}, disconnected},
          {connecting, "", 0, {not_disconnected}, connecting},
          {connecting, "token", 0, {not_disconnected}, connecting},
          {ready, "", 0, {not_disconnected}, ready},
          {joining, "token", 0, {not_disconnected}, joining},
          {joined, longest + "t", 0, {not_disconnected}, joined},
          {failed, "", 0, {not_disconnected}, failed},
          {failed, "token", 0, {not_disconnected}, failed},
      },
      [](ezu_client* client, const char* token) { return ezu_connected(client, token, 0); });
}

// The channel limit lies between 100 and 101 characters. A joined client may join again, even the
// same channel, while a client still joining may not switch to another.
TEST_P(connecting_and_joining, join_accepts_when_ready_or_joined_and_checks_state_first) {
  const std::string longest(100, 'c');
  const auto open = [](const std::string& id_text) -> event {
    return {"send", R"({"channelId":")" + id_text + R"(","type":"open"})"};
  };
  run(
      {
          {ready, "lobby", 1, {state_event(joining), open("lobby")}, joining},
          {ready, longest, 1, {state_event(joining), open(longest)}, joining},
          {ready, " ", 1, {state_event(joining), open(" ")}, joining},
          {ready, "sal\xC3\xB3n", 1, {state_event(joining), open("sal\xC3\xB3n")}, joining},
          {joined, "lobby", 1, {state_event(joining), open("lobby")}, joining},
          {joined, "arena", 1, {state_event(joining), open("arena")}, joining},
          {ready, longest + "c", 0, {invalid_channel}, ready},
          {ready, "", 0, {invalid_channel}, ready},
          {joined, longest + "c", 0, {invalid_channel}, joined},
          {joined, "", 0, {invalid_channel}, joined},
          {disconnected, "", 0, {not_ready}, disconnected},
          {disconnected, "lobby", 0, {not_ready}, disconnected},
          {connecting, "", 0, {not_ready}, connecting},
          {joining, "", 0, {not_ready}, joining},
          {joining, "arena", 0, {not_ready}, joining},
          {failed, "", 0, {not_ready}, failed},
          {failed, "lobby", 0, {not_ready}, failed},
      },
      [](ezu_client* client, const char* id) { return ezu_join(client, id, 0); });
}

// Null differs from an empty string: the latter raises an error event, null raises none, whatever
// the state.
TEST_P(connecting_and_joining, null_arguments_are_ignored_without_event_in_every_state) {
  // Relies on the state constants being consecutive, from disconnected at 0 to failed at 5.
  for (int state = disconnected; state <= failed; ++state) {
    SCOPED_TRACE("state " + std::to_string(state));
    recorder r(GetParam());
    reach(r, state);
    EXPECT_EQ(ezu_connected(r.client(), nullptr, 0), 0);
    EXPECT_EQ(ezu_join(r.client(), nullptr, 0), 0);
    EXPECT_EQ(r.take(), events{});
    EXPECT_EQ(r.state(), state);
  }
  EXPECT_EQ(ezu_connected(nullptr, "token", 0), 0);
  EXPECT_EQ(ezu_join(nullptr, "lobby", 0), 0);
}

// Joining "lobby" again from "lobby" also counts as leaving: its messages are ignored until a new
// history arrives.
TEST_P(connecting_and_joining, join_from_joined_leaves_the_channel_at_once) {
  for (const char* next : {"lobby", "arena"}) {
    SCOPED_TRACE(next);
    recorder r(GetParam());
    reach(r, joined);
    ASSERT_EQ(ezu_join(r.client(), next, 0), 1);
    r.take();
    EXPECT_EQ(ezu_receive(r.client(), lobby_message), 0);
    EXPECT_EQ(r.take(), events{});
  }
}

// Pending messages belong to the connection and not to the channel. The receipt carries no
// channelId and is matched by clientId alone.
TEST_P(connecting_and_joining, join_from_joined_keeps_unconfirmed_messages) {
  recorder r(GetParam());
  reach(r, joined);
  const char* id = "00000000-0000-0000-0000-000000000001";
  ASSERT_EQ(ezu_send(r.client(), "hello", id, 0), 1);
  ASSERT_EQ(ezu_join(r.client(), "arena", 0), 1);
  r.take();
  const std::string receipt = R"({"clientId":")" + std::string(id) + R"(","type":"message-accepted"})";
  EXPECT_EQ(ezu_receive(r.client(), receipt.c_str()), 1);
  EXPECT_EQ(r.take(), (events{{"delivered", receipt}}));
}

TEST_P(connecting_and_joining, refused_join_keeps_the_current_channel) {
  // One id too short and one a single character too long, the two ways a channel id is refused for
  // its length.
  for (const std::string& refused : {std::string(), std::string(101, 'c')}) {
    SCOPED_TRACE(refused.size());
    recorder r(GetParam());
    reach(r, joined);
    ASSERT_EQ(ezu_join(r.client(), refused.c_str(), 50), 0);
    r.take();
    EXPECT_EQ(ezu_receive(r.client(), lobby_message), 1);
    EXPECT_EQ(r.take(), (events{{"message", lobby_message}}));
  }
}

// The join began at 0 and is due at 10000. Had the refused call at 5000 restarted the wait, the
// tick at 10000 would stay quiet until 15000. The "arena" history shows that the target did not
// change either.
TEST_P(connecting_and_joining, refused_join_keeps_the_channel_being_joined_and_its_deadline) {
  recorder r(GetParam());
  reach(r, joining);
  ASSERT_EQ(ezu_join(r.client(), "arena", 5000), 0);
  r.take();
  EXPECT_EQ(ezu_receive(r.client(), R"({"channelId":"arena","type":"history"})"), 0);
  ezu_tick(r.client(), 10000);
  EXPECT_EQ(r.take(), join_timed_out);
}

// The connect began at 0, so it must still end at 10000 and not at 15000.
TEST_P(connecting_and_joining, refused_connect_keeps_the_deadline) {
  recorder r(GetParam());
  reach(r, connecting);
  ASSERT_EQ(ezu_connected(r.client(), "token", 5000), 0);
  r.take();
  ezu_tick(r.client(), 10000);
  EXPECT_EQ(r.take(), connect_timed_out);
}

TEST_P(connecting_and_joining, quoted_channel_id_is_escaped_in_the_frame_and_matched_raw) {
  recorder r(GetParam());
  reach(r, ready);
  ASSERT_EQ(ezu_join(r.client(), "a\"b\\c", 0), 1);
  EXPECT_EQ(r.take(), (events{state_event(joining), {"send", R"({"channelId":"a\"b\\c","type":"open"})"}}));
  // This id decodes to a\"b\\c, the escaped spelling taken literally. It must not match the real
  // id a"b\c, which shows that the comparison uses decoded text.
  EXPECT_EQ(ezu_receive(r.client(), R"({"channelId":"a\\\"b\\\\c","type":"history"})"), 0);
  EXPECT_EQ(r.take(), events{});
  const char* history = R"({"channelId":"a\"b\\c","type":"history"})";
  EXPECT_EQ(ezu_receive(r.client(), history), 1);
  EXPECT_EQ(r.take(), (events{state_event(joined), {"history", history}}));
}

// The wait that a command opens ends at now + 10000, or at the latest time
// when that sum would leave the signed range.
struct wait_case {
  std::int64_t now;
  // The greatest time at which a tick still reports nothing; one more reaches the deadline. It
  // stays below `latest`, so adding 1 cannot overflow.
  std::int64_t last_quiet_tick;
};

// From latest - 10000 the sum lands exactly on `latest`. From latest - 5 it would overflow, so the
// wait shrinks to 5. A wait opened at `latest` is due at that same time, and its quiet tick lies
// before its start.
const std::vector<wait_case> wait_cases{
    {0, 9999},
    {-25000, -15001},
    {earliest, earliest + 9999},
    {latest - 10000, latest - 1},
    {latest - 5, latest - 1},
    {latest, latest - 1},
};

TEST_P(connecting_and_joining, connect_wait_ends_at_its_deadline) {
  for (const wait_case& c : wait_cases) {
    SCOPED_TRACE(c.now);
    recorder r(GetParam());
    ASSERT_EQ(ezu_connected(r.client(), "token", c.now), 1);
    r.take();
    ezu_tick(r.client(), c.last_quiet_tick);
    EXPECT_EQ(r.take(), events{});
    EXPECT_EQ(r.state(), connecting);
    ezu_tick(r.client(), c.last_quiet_tick + 1);
    EXPECT_EQ(r.take(), connect_timed_out);
  }
}

// The client connected at time 0, yet ticks far beyond 10000 raise no connect timeout, because the
// ready frame ended that wait.
TEST_P(connecting_and_joining, join_wait_ends_at_its_own_deadline) {
  for (const wait_case& c : wait_cases) {
    SCOPED_TRACE(c.now);
    recorder r(GetParam());
    reach(r, ready);
    ASSERT_EQ(ezu_join(r.client(), "lobby", c.now), 1);
    r.take();
    ezu_tick(r.client(), c.last_quiet_tick);
    EXPECT_EQ(r.take(), events{});
    EXPECT_EQ(r.state(), joining);
    ezu_tick(r.client(), c.last_quiet_tick + 1);
    EXPECT_EQ(r.take(), join_timed_out);
  }
}

// The first join, made at 0, would have been due at 10000. The tick at 59999 is quiet only if the
// second join, made at 50000, replaced that deadline with 60000.
TEST_P(connecting_and_joining, join_from_joined_replaces_an_earlier_deadline) {
  recorder r(GetParam());
  reach(r, joined);
  ASSERT_EQ(ezu_join(r.client(), "arena", 50000), 1);
  r.take();
  ezu_tick(r.client(), 59999);
  EXPECT_EQ(r.take(), events{});
  ezu_tick(r.client(), 60000);
  EXPECT_EQ(r.take(), join_timed_out);
}

}  // namespace
