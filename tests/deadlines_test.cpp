/*
 * Checks what ezu_tick and ezu_disconnected report as time passes, with the time supplied by each
 * test. Three waits are in play, each lasting 10000 from the call that opened it: connecting,
 * joining and awaiting confirmation of a sent message. A tick at or past a deadline reports it
 * once, and ezu_disconnected reports whatever messages are left. The fixture's client serves a
 * whole test, so tests that loop over start times disconnect at the end of each round. Events of
 * setup steps are dropped with take() before the step under test.
 */
#include "host.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

const event failed_state = state_event(failed);
const event ready_state = state_event(ready);
const event connect_timed_out = error_event("Connection timed out.");
const event join_timed_out = error_event("Chat join timed out.");
// Expected after a connect timeout only; a join timeout leaves the connection open.
const event close_request{"close", "{}"};

std::string receipt(const std::string& id) {
  return R"({"channelId":"lobby","clientId":")" + id + R"(","type":"message-accepted"})";
}

// Sends and drops the resulting events, leaving one message pending until now + 10000. A fatal
// assertion here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
// well.
void send(recorder& r, const std::string& id, std::int64_t now) {
  ASSERT_EQ(ezu_send(r.client(), "hi", id.c_str(), now), 1);
  r.take();
}

class deadlines : public ::testing::TestWithParam<mode> {
 protected:
  recorder r{GetParam()};
};

EZU_IN_BOTH_MODES(deadlines);

// Zero, a negative time and one too large for 32 bits: the deadlines must depend on differences
// and not on the sign or size of the clock.
const std::int64_t start_times[] = {0, -20000, 1700000000000};

TEST_P(deadlines, connect_times_out_exactly_at_its_deadline) {
  for (const std::int64_t start : start_times) {
    SCOPED_TRACE(start);
    ASSERT_EQ(ezu_connected(r.client(), "token", start), 1);
    r.take();
    ezu_tick(r.client(), start + 9999);
    EXPECT_EQ(r.take(), events{});
    EXPECT_EQ(r.state(), 1);

    ezu_tick(r.client(), start + 10000);
    EXPECT_EQ(r.take(), (events{failed_state, connect_timed_out, close_request}));
    EXPECT_EQ(r.state(), 5);

    // A deadline fires once. Neither the same time, a later one nor a step back to the start may
    // repeat it.
    ezu_tick(r.client(), start + 10000);
    ezu_tick(r.client(), start + 50000);
    ezu_tick(r.client(), start);
    EXPECT_EQ(r.take(), events{});
    EXPECT_EQ(r.state(), 5);

    // A failed client does not reconnect by itself; the host has to call ezu_disconnected first.
    EXPECT_EQ(ezu_connected(r.client(), "token", start + 50000), 0);
    EXPECT_EQ(r.take(), (events{{"error", R"({"error":"Disconnect before reconnecting."})"}}));
    EXPECT_EQ(r.state(), 5);

    // Nothing was sent, so only the state change and "disconnected" are due. This also readies the
    // client for the next start time.
    ezu_disconnected(r.client());
    EXPECT_EQ(r.take(), teardown({}));
  }
}

TEST_P(deadlines, join_times_out_back_to_ready_without_close) {
  for (const std::int64_t start : start_times) {
    SCOPED_TRACE(start);
    ASSERT_NO_FATAL_FAILURE(reach(r, ready, start));
    // Joining 5 after the connect separates the two deadlines: the quiet tick at start + 10004 is
    // already past the connect deadline of start + 10000.
    ASSERT_EQ(ezu_join(r.client(), "lobby", start + 5), 1);
    r.take();
    ezu_tick(r.client(), start + 10004);
    EXPECT_EQ(r.take(), events{});
    EXPECT_EQ(r.state(), 3);

    ezu_tick(r.client(), start + 10005);
    EXPECT_EQ(r.take(), (events{ready_state, join_timed_out}));
    EXPECT_EQ(r.state(), 2);

    ezu_tick(r.client(), start + 10005);
    ezu_tick(r.client(), start + 90000);
    EXPECT_EQ(r.take(), events{});

    // The late history of the abandoned join no longer counts.
    EXPECT_EQ(ezu_receive(r.client(), R"({"type":"history","channelId":"lobby","messages":[]})"), 0);
    EXPECT_EQ(r.take(), events{});
    // The client is truly back in ready: a new join is accepted without reconnecting.
    EXPECT_EQ(ezu_join(r.client(), "lobby", start + 90000), 1);
    r.take();
    ezu_disconnected(r.client());
    EXPECT_EQ(r.take(), teardown({}));
  }
}

// Message 2 is due at 10000, message 1 at 13000 and the join at 15000, yet one tick at 15000
// reports the join first. The messages follow by id, not by how long they are overdue.
TEST_P(deadlines, join_time_out_precedes_overdue_messages) {
  ASSERT_NO_FATAL_FAILURE(reach(r, joined, 0));
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(2), 0));
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(1), 3000));
  ASSERT_EQ(ezu_join(r.client(), "other", 5000), 1);
  r.take();
  ezu_tick(r.client(), 15000);
  EXPECT_EQ(r.take(), (events{ready_state, join_timed_out, unknown(uuid(1)), unknown(uuid(2))}));
  EXPECT_EQ(r.state(), 2);
}

struct settled_state {
  const char* label;
  // The state expected after `reach`, and again after all the ticks, since reporting a message
  // must not change it.
  int state;
  // Brings a joined client holding one pending message into the state.
  std::function<void(recorder&)> reach;
};

// With no connect or join wait open, a tick must touch the pending message and nothing else. That
// holds in the failed state too, where the message still gets its report.
TEST_P(deadlines, tick_outside_waits_only_reports_overdue_messages) {
  const std::vector<settled_state> states = {
      {"joined", 4, [](recorder&) {}},
      {"ready after a refused join", 2,
       [](recorder& c) {
         // This join is due at 10000, the same time as the message. If the refusal left its
         // deadline standing, the tick at 10000 would report a join timeout too.
         ASSERT_EQ(ezu_join(c.client(), "other", 0), 1);
         ASSERT_EQ(ezu_receive(c.client(), R"({"type":"error","channelId":"other"})"), 1);
       }},
      {"failed by an encrypted history", 5,
       [](recorder& c) {
         // A history containing an "enc" member makes ezu_receive return 0 and moves the client to
         // failed.
         ASSERT_EQ(ezu_join(c.client(), "other", 0), 1);
         ASSERT_EQ(ezu_receive(c.client(),
                               R"({"type":"history","channelId":"other","messages":[{"enc":""}]})"),
                   0);
       }},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.label);
    recorder fresh(GetParam());
    ASSERT_NO_FATAL_FAILURE(reach(fresh, joined, 0));
    ASSERT_NO_FATAL_FAILURE(send(fresh, uuid(1), 0));
    ASSERT_NO_FATAL_FAILURE(s.reach(fresh));
    fresh.take();
    ASSERT_EQ(fresh.state(), s.state);

    ezu_tick(fresh.client(), 9999);
    EXPECT_EQ(fresh.take(), events{});
    ezu_tick(fresh.client(), 10000);
    EXPECT_EQ(fresh.take(), events{unknown(uuid(1))});
    // The largest possible time shows that the message is gone from the pending set and that no
    // wait was left behind.
    ezu_tick(fresh.client(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(fresh.take(), events{});
    EXPECT_EQ(fresh.state(), s.state);
  }
}

TEST_P(deadlines, tick_while_disconnected_does_nothing) {
  for (const std::int64_t now : {std::int64_t{0}, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max()})
    ezu_tick(r.client(), now);
  // Disconnecting must clear the connect deadline of 10000; otherwise the last tick would report a
  // timeout on a closed connection.
  ASSERT_EQ(ezu_connected(r.client(), "token", 0), 1);
  ezu_disconnected(r.client());
  r.take();
  ezu_tick(r.client(), 10000);
  EXPECT_EQ(r.take(), events{});
  EXPECT_EQ(r.state(), 0);
}

// The order is that of the bytes: '0' before 'A' before 'a'. Messages are sent as lower, digit,
// upper and fall due as lower, upper, digit, so neither order could pass for the expected one. Ids
// that differ only in case are separate messages.
TEST_P(deadlines, overdue_messages_are_reported_in_ascending_id_order) {
  ASSERT_NO_FATAL_FAILURE(reach(r, joined, 0));
  const std::string digit = "0bcdef00-0000-0000-0000-000000000000";
  const std::string upper = "Abcdef00-0000-0000-0000-000000000000";
  const std::string lower = "abcdef00-0000-0000-0000-000000000000";
  ASSERT_NO_FATAL_FAILURE(send(r, lower, 0));
  ASSERT_NO_FATAL_FAILURE(send(r, digit, 30));
  ASSERT_NO_FATAL_FAILURE(send(r, upper, 10));
  ezu_tick(r.client(), 10030);
  EXPECT_EQ(r.take(), (events{unknown(digit), unknown(upper), unknown(lower)}));
  ezu_tick(r.client(), 10030);
  EXPECT_EQ(r.take(), events{});
}

TEST_P(deadlines, entry_due_now_is_reported_and_a_later_one_stays) {
  ASSERT_NO_FATAL_FAILURE(reach(r, joined, 0));
  // The later entry sorts first, so the walk has to go past it.
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(3), 100));
  // The deadlines are 10100 for message 3, 10101 for message 1 and 10200 for message 2.
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(1), 101));
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(2), 200));
  ezu_tick(r.client(), 10100);
  EXPECT_EQ(r.take(), events{unknown(uuid(3))});
  ezu_tick(r.client(), 10000);
  EXPECT_EQ(r.take(), events{});
  ezu_tick(r.client(), 10101);
  EXPECT_EQ(r.take(), events{unknown(uuid(1))});
  // Message 2 was never due at any tick, so it must still be pending and appear in the teardown.
  ezu_disconnected(r.client());
  EXPECT_EQ(r.take(), teardown({uuid(2)}));
}

TEST_P(deadlines, settled_messages_are_not_reported) {
  ASSERT_NO_FATAL_FAILURE(reach(r, joined, 0));
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(1), 0));
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(2), 0));
  ASSERT_EQ(ezu_receive(r.client(), receipt(uuid(1)).c_str()), 1);
  r.take();
  ezu_tick(r.client(), 10000);
  EXPECT_EQ(r.take(), events{unknown(uuid(2))});
  // A receipt that comes after the message was reported as unknown is accepted but raises no
  // event, so the host hears one outcome per message.
  EXPECT_EQ(ezu_receive(r.client(), receipt(uuid(2)).c_str()), 1);
  EXPECT_EQ(r.take(), events{});
}

TEST_P(deadlines, disconnected_reports_every_pending_message) {
  ASSERT_NO_FATAL_FAILURE(reach(r, joined, 0));
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(2), 0));
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(1), 5000));
  // Switching channels does not settle messages: both are still pending when the connection goes,
  // and are reported in id order although 2 was sent first.
  ASSERT_EQ(ezu_join(r.client(), "other", 6000), 1);
  r.take();
  ezu_disconnected(r.client());
  EXPECT_EQ(r.take(), teardown({uuid(1), uuid(2)}));
  EXPECT_EQ(r.state(), 0);

  // Nothing of the old connection survives: no wait, no channel, no message.
  ezu_tick(r.client(), 1000000);
  EXPECT_EQ(r.take(), events{});
  ASSERT_NO_FATAL_FAILURE(reach(r, ready, 1000000));
  // The new connection is ready but has no channel, so the send is refused. A remembered "lobby"
  // would have let it through.
  EXPECT_EQ(ezu_send(r.client(), "hi", uuid(3).c_str(), 1000000), 0);
  EXPECT_EQ(r.take(), (events{{"error", R"({"error":"Join a chat before sending."})"}}));
  ezu_disconnected(r.client());
  EXPECT_EQ(r.take(), teardown({}));
}

// The two events come even with no connection to end, so a host can call this at any time and get
// the same answer.
TEST_P(deadlines, disconnected_on_a_fresh_client_repeats_its_two_events) {
  ezu_disconnected(r.client());
  EXPECT_EQ(r.take(), teardown({}));
  ezu_disconnected(r.client());
  EXPECT_EQ(r.take(), teardown({}));
  EXPECT_EQ(r.state(), 0);
}

TEST_P(deadlines, earlier_now_undoes_nothing) {
  ASSERT_NO_FATAL_FAILURE(reach(r, joined, 0));
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(1), 100));
  ezu_tick(r.client(), 10100);
  EXPECT_EQ(r.take(), events{unknown(uuid(1))});
  ASSERT_NO_FATAL_FAILURE(send(r, uuid(2), 20000));
  // Going back in time neither revives message 1 nor hurries message 2, which was sent at 20000
  // and is due at 30000.
  ezu_tick(r.client(), 0);
  ezu_tick(r.client(), 10100);
  EXPECT_EQ(r.take(), events{});
  EXPECT_EQ(r.state(), 4);
  ezu_tick(r.client(), 30000);
  EXPECT_EQ(r.take(), events{unknown(uuid(2))});
}

TEST(deadlines_null, null_handle_does_nothing) {
  ezu_tick(nullptr, 0);
  ezu_tick(nullptr, std::numeric_limits<std::int64_t>::max());
  ezu_disconnected(nullptr);
}

// A payload of about 1 MB: an "error" frame, which a ready client passes on.
std::string large_error_frame() {
  return R"({"type":"error","pad":")" + std::string(1000000, 'x') + R"("})";
}

// Runs in queue mode only, since a callback takes each event at once and leaves nothing to
// discard.
TEST(deadlines_queue, disconnected_discards_unpolled_events_and_their_bytes) {
  recorder r(mode::queue);
  ASSERT_NO_FATAL_FAILURE(reach(r, joined, 0));
  for (const int n : {3, 1, 2}) ASSERT_EQ(ezu_send(r.client(), "hi", uuid(n).c_str(), 0), 1);
  const std::string large = large_error_frame();
  // Seven payloads come to about 7 MB, below the limit. The state check after the loop confirms
  // that the queue did not overflow and fail the client.
  for (int n = 0; n < 7; ++n) ASSERT_EQ(ezu_receive(r.client(), large.c_str()), 1);
  ASSERT_EQ(r.state(), 4);

  ezu_disconnected(r.client());
  // The seven large events are gone, but the three pending messages are still reported, in id
  // order and not in the order 3, 1, 2 of sending.
  EXPECT_EQ(r.take(), teardown({uuid(1), uuid(2), uuid(3)}));

  // Eight more such payloads fill most of the 8 MiB only if the discarded
  // seven no longer count.
  ASSERT_NO_FATAL_FAILURE(reach(r, ready, 0));
  for (int n = 0; n < 8; ++n) ASSERT_EQ(ezu_receive(r.client(), large.c_str()), 1);
  EXPECT_EQ(r.state(), 2);
  const events queued = r.take();
  ASSERT_EQ(queued.size(), 8u);
  EXPECT_EQ(queued.front().first, "error");
}

}  // namespace
