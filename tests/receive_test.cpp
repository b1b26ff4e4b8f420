/*
 * Checks what ezu_receive does with one frame: its return value, the events it raises and the
 * client state it leaves. A table pairs frames with starting states, and one parameterised test
 * walks it with a fresh recorder for each pair, since a frame may change the state that the next
 * would start from. Separate tests cover what the table cannot hold: receipts for messages already
 * sent, a frame that follows another, and a null client. They share a pattern: bring the client to
 * a state, discard the events of getting there, hand over the frame, then compare the events taken
 * with the expected list.
 */
#include "host.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Copied into the states vector of the table rows that name it. At namespace scope the backing
// array lives as long as the list, so the copy can be made during static initialisation.
const std::initializer_list<int> every_state{disconnected, connecting, ready, joining, joined, failed};
// Leaves out disconnected and failed, where a frame is ignored before its "channelId" or
// "clientId" is read. A wrongly typed member is therefore an error in these four states and
// silence in the other two.
const std::initializer_list<int> connected_states{connecting, ready, joining, joined};

// The two ids differ in their last digit alone, so a receipt that settles one and spares the other
// shows that the whole id is compared.
const char* const first_id = "00000000-0000-0000-0000-00000000000a";
const char* const second_id = "00000000-0000-0000-0000-00000000000b";

// As reach, with first_id and second_id sent in "lobby" and still unconfirmed.
// Messages can only be sent once joined, so ready and joining are reached from
// there: a join of "arena", refused by the service for ready.
void reach_with_pending(recorder& r, int state) {
  reach(r, joined);
  ezu_send(r.client(), "hello", first_id, 0);
  ezu_send(r.client(), "again", second_id, 0);
  // Starting a join does not touch the pending messages; with "arena" unanswered the client stays
  // in joining.
  if (state != joined) ezu_join(r.client(), "arena", 0);
  // The refusal moves joining back to ready, again with both messages pending.
  if (state == ready) ezu_receive(r.client(), R"({"type":"error"})");
  ASSERT_EQ(r.state(), state);
  // Drops the events of the set-up, so that the caller's next take holds just what its own call
  // raised.
  r.take();
}

// Covers malformed text as well as a well-formed object with a member of the wrong type, such as
// "type":1, and a frame over the size or nesting limit. The state stays as it was.
const event invalid = error_event("Invalid Ezu frame.");
// For text that parses but is not an object: an array, a number, a string or null.
const event not_object = error_event("Expected an Ezu JSON object.");
// The state is checked before "chatEncryption" is read. In disconnected, "chatEncryption":1 gives
// this error, while in connecting the same frame gives invalid.
const event unexpected_ready = error_event("Unexpected ready frame.");
// A "close" event, not an "error", and it follows the change to failed. It needs "chatEncryption"
// to be absent or a string other than exactly "cloud"; "Cloud" is refused too, while null or a
// number is invalid.
const event no_cloud{
    "close",
    R"({"error":"This native SDK requires explicit cloud chat. It never falls back from encryption."})"};
// Raised when a direct child of "messages" is an object with an "enc" key, whatever its value, and
// the client then fails. So [{"enc":null}] and {"b":{"enc":1}} are refused, but {"enc":1} itself
// and an object one array deeper, [[{"enc":1}]], pass.
const event encrypted_history = error_event("Encrypted history requires a crypto-capable client.");
// Unlike refused history, a refused message or edit leaves the client joined. The channel is
// compared first, so an encrypted message for "arena" is ignored without an error. Deletes,
// presence, enter and exit frames pass on even with "enc".
const event encrypted_message = error_event("Encrypted message refused; no plaintext fallback.");
const event encrypted_edit = error_event("Encrypted edit refused; no plaintext fallback.");

// Lies outside the state values, so it can mean "same as the starting state" for rows that run in
// several states.
constexpr int unchanged = -1;

// One frame handed to ezu_receive in each of `states`. Frames whose payload is
// passed on are written compact with their members in key order, so that the
// payload expected is the frame text itself.
struct frame_case {
  // The row is repeated from a new client for each entry.
  std::vector<int> states;
  std::string frame;
  // Not a sign of whether events were raised: a receipt for an unknown message gives 1 and no
  // event, a malformed frame gives 0 and an error event.
  int result;
  // Compared as a whole, so order counts and an extra event fails the row. An empty list demands
  // silence.
  events expected;
  int state_after = unchanged;
  // Makes the test pass a null pointer, which a std::string cannot represent; frame is then
  // unused.
  bool null_frame = false;
};

// The state event comes before the history, so a host told of the history already knows it has
// joined.
events joins(const std::string& history) { return {state_event(joined), {"history", history}}; }

// The argument is raw JSON and goes in unquoted: history_with("7") gives "messages":7, and a
// string needs its own quotes.
std::string history_with(const std::string& messages) {
  return R"({"channelId":"lobby","messages":)" + messages + R"(,"type":"history"})";
}

// Trailing spaces are JSON whitespace, so they change the frame's size but not its content or the
// payload expected. The length must not be below the frame's own, or resize would cut it.
std::string padded(std::string frame, std::size_t length) {
  frame.resize(length, ' ');
  return frame;
}

// The enclosing object counts as a level too: 31 arrays make 32 levels and are accepted, 32 arrays
// make 33 and are refused. "x" sorts after "type", which keeps the payload equal to the frame.
std::string nested_in_message(int arrays) {
  const auto count = static_cast<std::size_t>(arrays);
  return R"({"channelId":"lobby","type":"msg","x":)" + std::string(count, '[') + "1" +
         std::string(count, ']') + "}";
}

// Must stay above the table, as must the events: objects in one source file are initialised in
// order of definition, and the rows copy them.
const std::string lobby_message = R"({"channelId":"lobby","text":"hi","type":"msg"})";

// Rows sit on both sides of a boundary where there is one, for example 1048576 bytes accepted and
// 1048577 refused. A row that moves the client has to name the new state last, because its state
// event in the expected list is not used to work that out.
const std::vector<frame_case> routing{
    // "ready" answers authentication only.
    {{connecting}, R"({"chatEncryption":"cloud","type":"ready"})", 1,
     {state_event(ready), {"ready", R"({"chatEncryption":"cloud","type":"ready"})"}}, ready},
    {{connecting}, R"({"type":"ready","motd":"hi","chatEncryption":"cloud"})", 1,
     {state_event(ready), {"ready", R"({"chatEncryption":"cloud","motd":"hi","type":"ready"})"}}, ready},
    {{connecting}, R"({"channelId":7,"chatEncryption":"cloud","type":"ready"})", 1,
     {state_event(ready), {"ready", R"({"channelId":7,"chatEncryption":"cloud","type":"ready"})"}}, ready},
    {{connecting}, R"({"chatEncryption":"Cloud","type":"ready"})", 0, {state_event(failed), no_cloud}, failed},
    {{connecting}, R"({"chatEncryption":"","type":"ready"})", 0, {state_event(failed), no_cloud}, failed},
    {{connecting}, R"({"chatEncryption":"e2e","type":"ready"})", 0, {state_event(failed), no_cloud}, failed},
    {{connecting}, R"({"type":"ready"})", 0, {state_event(failed), no_cloud}, failed},
    {{connecting}, R"({"chatEncryption":1,"type":"ready"})", 0, {invalid}},
    {{connecting}, R"({"chatEncryption":null,"type":"ready"})", 0, {invalid}},
    {{disconnected, ready, joining, joined, failed}, R"({"chatEncryption":"cloud","type":"ready"})", 0,
     {unexpected_ready}},
    {{disconnected, failed}, R"({"chatEncryption":1,"type":"ready"})", 0, {unexpected_ready}},

    // What is not a well-formed object is refused in every state.
    {every_state, "[]", 0, {not_object}},
    {every_state, R"([{"chatEncryption":"cloud","type":"ready"}])", 0, {not_object}},
    {every_state, "42", 0, {not_object}},
    {every_state, R"("ready")", 0, {not_object}},
    {every_state, "null", 0, {not_object}},
    {every_state, R"({"type":1})", 0, {invalid}},
    {every_state, R"({"type":null})", 0, {invalid}},
    {every_state, "", 0, {invalid}, unchanged, true},
    {every_state, "", 0, {invalid}},
    {every_state, R"({"type":"ready")", 0, {invalid}},
    {every_state, R"({"type":"msg",})", 0, {invalid}},
    {every_state, R"({"type":"msg"} {})", 0, {invalid}},
    {every_state, R"({"type":"msg"/**/})", 0, {invalid}},
    {every_state, "{\"channelId\":\"lobby\",\"text\":\"\xC3\",\"type\":\"msg\"}", 0, {invalid}},
    {every_state, "{\"channelId\":\"lobby\",\"text\":\"\xED\xA0\x80\",\"type\":\"msg\"}", 0, {invalid}},

    // Disconnected and failed clients read nothing beyond "type".
    {{disconnected, failed}, lobby_message, 0, {}},
    {{disconnected, failed}, R"({"channelId":5,"type":"msg"})", 0, {}},
    {{disconnected, failed}, R"({"clientId":5,"type":"message-accepted"})", 0, {}},
    {{disconnected, failed}, R"({"channelId":"lobby","type":"history"})", 0, {}},
    {{disconnected, failed}, R"({"channelId":[],"type":"error"})", 0, {}},

    // "history" answers the join under way, and only that one.
    {{joining}, R"({"type":"history","channelId":"lobby","messages":[]})", 1,
     joins(R"({"channelId":"lobby","messages":[],"type":"history"})"), joined},
    {{joining}, R"({"channelId":"lobby","type":"history"})", 1,
     joins(R"({"channelId":"lobby","type":"history"})"), joined},
    {{joining}, history_with("null"), 1, joins(history_with("null")), joined},
    {{joining}, history_with(R"("enc")"), 1, joins(history_with(R"("enc")")), joined},
    {{joining}, history_with("7"), 1, joins(history_with("7")), joined},
    {{joining}, history_with(R"([1,"enc",null,true,[{"enc":1}]])"), 1,
     joins(history_with(R"([1,"enc",null,true,[{"enc":1}]])")), joined},
    {{joining}, history_with(R"([{"text":"hi"},{"text":"ho"}])"), 1,
     joins(history_with(R"([{"text":"hi"},{"text":"ho"}])")), joined},
    {{joining}, history_with(R"({"enc":1})"), 1, joins(history_with(R"({"enc":1})")), joined},
    {{joining}, history_with(R"({"enc":{"text":"hi"}})"), 1, joins(history_with(R"({"enc":{"text":"hi"}})")),
     joined},
    {{joining}, history_with(R"([{"enc":null}])"), 0, {state_event(failed), encrypted_history}, failed},
    {{joining}, history_with(R"([{"text":"hi"},{"enc":"x","text":"ho"}])"), 0,
     {state_event(failed), encrypted_history}, failed},
    {{joining}, history_with(R"({"a":"x","b":{"enc":1}})"), 0, {state_event(failed), encrypted_history}, failed},
    {{joining}, R"({"channelId":"arena","messages":[],"type":"history"})", 0, {}},
    {{joining}, R"({"channelId":"Lobby","type":"history"})", 0, {}},
    {{joining}, R"({"type":"history"})", 0, {}},
    {{joining}, R"({"channelId":"arena","messages":[{"enc":1}],"type":"history"})", 0, {}},
    {{connecting, ready, joined}, R"({"channelId":"lobby","type":"history"})", 0, {}},
    {{joined}, R"({"channelId":"lobby","messages":[{"enc":1}],"type":"history"})", 0, {}},
    {connected_states, R"({"channelId":5,"type":"history"})", 0, {invalid}},

    // An "error" frame is passed on; it only ends a join under way.
    {{joining}, R"({"message":"No such channel.","type":"error"})", 1,
     {state_event(ready), {"error", R"({"message":"No such channel.","type":"error"})"}}, ready},
    {{connecting, ready, joined}, R"({"type":"error","code":4,"channelId":"arena"})", 1,
     {{"error", R"({"channelId":"arena","code":4,"type":"error"})"}}},
    {connected_states, R"({"channelId":5,"type":"error"})", 0, {invalid}},

    // Receipts of messages that are not pending.
    {connected_states, R"({"clientId":"00000000-0000-0000-0000-00000000000a","type":"message-accepted"})", 1, {}},
    {connected_states, R"({"type":"message-rejected"})", 1, {}},
    {connected_states, R"({"channelId":5,"clientId":"x","type":"message-accepted"})", 0, {invalid}},
    {connected_states, R"({"clientId":5,"type":"message-rejected"})", 0, {invalid}},

    // Chat traffic of the joined channel.
    {{joined}, lobby_message, 1, {{"message", lobby_message}}},
    {{joined}, R"({"type":"msg","text":"hi","channelId":"lobby"})", 1, {{"message", lobby_message}}},
    {{joined}, R"({"channelId":"lobby","enc":"x","text":"hi","type":"msg"})", 0, {encrypted_message}},
    {{joined}, R"({"channelId":"lobby","enc":null,"type":"msg"})", 0, {encrypted_message}},
    {{joined}, R"({"channelId":"lobby","text":"new","type":"edit"})", 1,
     {{"edit", R"({"channelId":"lobby","text":"new","type":"edit"})"}}},
    {{joined}, R"({"channelId":"lobby","enc":"x","type":"edit"})", 0, {encrypted_edit}},
    {{joined}, R"({"channelId":"lobby","enc":"x","id":1,"type":"delete"})", 1,
     {{"delete", R"({"channelId":"lobby","enc":"x","id":1,"type":"delete"})"}}},
    {{joined}, R"({"channelId":"lobby","enc":{"k":[1]},"type":"presence"})", 1,
     {{"presence", R"({"channelId":"lobby","enc":{"k":[1]},"type":"presence"})"}}},
    {{joined}, R"({"channelId":"lobby","enc":null,"type":"enter"})", 1,
     {{"enter", R"({"channelId":"lobby","enc":null,"type":"enter"})"}}},
    {{joined}, R"({"channelId":"lobby","enc":1,"type":"exit"})", 1,
     {{"exit", R"({"channelId":"lobby","enc":1,"type":"exit"})"}}},
    {{joined}, "{\"channelId\":\"lobby\",\"text\":\"h\xC3\xA9llo \xE2\x80\x93 \xE6\x97\xA5\xF0\x9F\x98\x80\",\"type\":\"msg\"}",
     1, {{"message", "{\"channelId\":\"lobby\",\"text\":\"h\xC3\xA9llo \xE2\x80\x93 \xE6\x97\xA5\xF0\x9F\x98\x80\",\"type\":\"msg\"}"}}},
    {{joined}, R"({"channelId":"lobby","text":"\u00e9\ud83d\ude00\n\"\/","type":"msg"})", 1,
     {{"message", "{\"channelId\":\"lobby\",\"text\":\"\xC3\xA9\xF0\x9F\x98\x80\\n\\\"/\",\"type\":\"msg\"}"}}},
    {{joined}, R"({"text":"hi","type":"msg"})", 0, {}},
    {{joined}, R"({"channelId":"arena","text":"hi","type":"msg"})", 0, {}},
    {{joined}, R"({"channelId":"Lobby","text":"hi","type":"msg"})", 0, {}},
    {{joined}, R"({"channelId":"arena","enc":"x","type":"msg"})", 0, {}},
    {{joined}, R"({"channelId":"arena","enc":"x","type":"edit"})", 0, {}},
    {{joined}, R"({"channelId":"lobby","type":"message"})", 0, {}},
    {{joined}, R"({"channelId":"lobby","type":"MSG"})", 0, {}},
    {{joined}, R"({"channelId":"lobby"})", 0, {}},
    {{joined}, R"({"channelId":"lobby","type":""})", 0, {}},
    {{connecting, ready, joining}, lobby_message, 0, {}},
    {{connecting, ready, joining}, R"({"channelId":"","type":"msg"})", 0, {}},
    {{connecting, ready, joining}, R"({"channelId":"lobby","enc":1,"type":"msg"})", 0, {}},
    {{joined}, R"({"channelId":5,"type":"msg"})", 0, {invalid}},
    {{joined}, R"({"channelId":null,"type":"presence"})", 0, {invalid}},

    // Size and nesting limits of a frame.
    {{joined}, padded(lobby_message, 1048576), 1, {{"message", lobby_message}}},
    {{joined}, padded(lobby_message, 1048577), 0, {invalid}},
    {{joined}, nested_in_message(31), 1, {{"message", nested_in_message(31)}}},
    {{joined}, nested_in_message(32), 0, {invalid}},
};

class receiving : public ::testing::TestWithParam<mode> {};

// GoogleTest pairs suites with their parameters at start-up, so the tests defined further down are
// covered as well.
EZU_IN_BOTH_MODES(receiving);

TEST_P(receiving, routes_each_frame_by_type_and_state) {
  for (const frame_case& c : routing) {
    for (const int state : c.states) {
      // The frame is cut to 120 characters because the padded ones exceed a million; the byte
      // count still tells those apart.
      SCOPED_TRACE("state " + std::to_string(state) + ", frame of " + std::to_string(c.frame.size()) +
                   " bytes: " + (c.null_frame ? "null" : c.frame.substr(0, 120)));
      recorder r(GetParam());
      // The exact comparison below relies on reach leaving no untaken events behind.
      reach(r, state);
      EXPECT_EQ(ezu_receive(r.client(), c.null_frame ? nullptr : c.frame.c_str()), c.result);
      EXPECT_EQ(r.take(), c.expected);
      EXPECT_EQ(r.state(), c.state_after == unchanged ? state : c.state_after);
    }
  }
}

// A receipt with its members in key order: `before` goes ahead of "clientId",
// `after` between it and "type".
std::string receipt(const char* type, const char* id, const char* before = "",
                    const char* after = "") {
  // The extra members are pasted in as they are, so each must bring its own trailing comma.
  // "channelId" belongs in before and "reason" in after, which keeps the keys sorted and lets the
  // frame double as the expected payload.
  return std::string("{") + before + R"("clientId":")" + id + "\"," + after + R"("type":")" +
         type + "\"}";
}

// Only the message that a receipt names leaves the table; the other one is
// still reported when the connection closes.
void expect_only_second_pending(recorder& r) {
  // Closing reports whatever is still pending, so a first message wrongly kept would show up as
  // another "delivery-unknown". It also ends the connection, so this has to be a test's last step.
  ezu_disconnected(r.client());
  const std::string unknown = std::string(R"({"clientId":")") + second_id +
                              R"(","error":"Delivery is unknown. Check chat before retrying."})";
  EXPECT_EQ(r.take(), (events{{"delivery-unknown", unknown}, {"state", R"({"state":0})"},
                              {"disconnected", "{}"}}));
}

TEST_P(receiving, receipt_settles_a_pending_message_in_any_connected_state) {
  struct receipt_case {
    std::string frame;
    const char* event_name;
  };
  // The receipts with a "channelId" of "elsewhere" or "" still settle the message: the client id
  // decides, not the channel.
  const std::vector<receipt_case> cases{
      {receipt("message-accepted", first_id), "delivered"},
      {receipt("message-rejected", first_id, "", R"("reason":"spam",)"), "rejected"},
      {receipt("message-accepted", first_id, R"("channelId":"elsewhere",)"), "delivered"},
      {receipt("message-rejected", first_id, R"("channelId":"",)"), "rejected"},
  };
  // No connecting here: messages are sent once joined, and a disconnect settles those left over
  // before a new connection can begin.
  for (const int state : {ready, joining, joined}) {
    for (const receipt_case& c : cases) {
      SCOPED_TRACE("state " + std::to_string(state) + ": " + c.frame);
      recorder r(GetParam());
      reach_with_pending(r, state);
      EXPECT_EQ(ezu_receive(r.client(), c.frame.c_str()), 1);
      EXPECT_EQ(r.take(), (events{{c.event_name, c.frame}}));
      EXPECT_EQ(r.state(), state);
      expect_only_second_pending(r);
    }
  }
}

TEST_P(receiving, receipt_for_a_settled_or_unknown_id_changes_nothing) {
  recorder r(GetParam());
  reach_with_pending(r, joined);
  const std::string accepted = receipt("message-accepted", first_id);
  ASSERT_EQ(ezu_receive(r.client(), accepted.c_str()), 1);
  r.take();
  // In turn: the same receipt again, the opposite verdict on a settled message, second_id with a
  // capital B, and an empty id. The capital B shows that ids are matched by case, since second_id
  // must still be pending at the end.
  const std::string unknown_ids[] = {
      accepted,
      receipt("message-rejected", first_id),
      receipt("message-accepted", "00000000-0000-0000-0000-00000000000B"),
      receipt("message-accepted", ""),
  };
  for (const std::string& frame : unknown_ids) {
    SCOPED_TRACE(frame);
    // An unmatched receipt still counts as handled, hence 1 rather than 0.
    EXPECT_EQ(ezu_receive(r.client(), frame.c_str()), 1);
    EXPECT_EQ(r.take(), events{});
  }
  expect_only_second_pending(r);
}

TEST_P(receiving, error_frame_ends_the_join_so_its_history_is_ignored) {
  recorder r(GetParam());
  reach(r, joining);
  // Moves the client from joining back to ready, so no join is left for the history to answer.
  ASSERT_EQ(ezu_receive(r.client(), R"({"type":"error"})"), 1);
  r.take();
  // The same frame returns 1 and completes the join when it arrives in joining.
  EXPECT_EQ(ezu_receive(r.client(), R"({"channelId":"lobby","type":"history"})"), 0);
  EXPECT_EQ(r.take(), events{});
  EXPECT_EQ(r.state(), ready);
}

// Needs no recorder and so no delivery mode, which is why it stands outside the parameterised
// suite.
TEST(receiving_without_client, null_handle_returns_zero) {
  EXPECT_EQ(ezu_receive(nullptr, R"({"chatEncryption":"cloud","type":"ready"})"), 0);
  EXPECT_EQ(ezu_receive(nullptr, nullptr), 0);
}

}  // namespace
