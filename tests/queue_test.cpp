/*
 * Drives a client through its C interface to pin down the limits of its event queue: 1024 events
 * and 8 MiB of payload. Refused joins add short events to reach the count limit, and error frames
 * of chosen length reach the byte limit. Each test then compares the client's state and the
 * drained events with what should remain. An overflow drops what was queued, leaves a single
 * "close" event and puts the client in state 5, failed. Callback mode is checked for having
 * neither queue nor limit.
 */
#include "recorder.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

constexpr int event_limit = 1024;
constexpr std::size_t byte_limit = 8388608;
constexpr std::size_t frame_limit = 1048576;

const event overflow{"close", R"({"error":"Event queue exceeded its limit."})"};
const event not_ready{"error", R"({"error":"Wait for a ready connection before joining."})"};
const char* const ready_frame = R"({"chatEncryption":"cloud","type":"ready"})";

// Raises exactly one short event: a refused join (the client is not ready).
void raise_one(ezu_client* client) { ASSERT_EQ(ezu_join(client, "lobby", 0), 0); }

// Works before a connection is ready, including after an overflow, because a join is refused there
// with the same error event.
void raise(ezu_client* client, int count) {
  for (int i = 0; i < count; ++i) raise_one(client);
}

// An "error" frame whose re-serialised payload, which is what a connecting
// client queues for it, is exactly `length` bytes long (25 at least).
std::string error_frame(std::size_t length) {
  // The keys are in alphabetical order with no white space, so compact re-serialising keeps the
  // length. Head and tail take 8 and 17 bytes; a `length` below 25 would wrap the unsigned
  // subtraction.
  const std::string head = R"({"pad":")";
  const std::string tail = R"(","type":"error"})";
  return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

// 16 bytes, and queued as they are.
const char* const shortest_error_frame = R"({"type":"error"})";

// Hands a connecting client error frames whose payloads add up to `total` bytes.
void queue_payload_bytes(ezu_client* client, std::size_t total) {
  // Splits the total into frames of at most 1 MiB, the largest used here. The remainder must be
  // zero or at least 25, the minimum of `error_frame`: 8 MiB less 16 gives seven full frames and
  // one of 1,048,560 bytes.
  while (total > 0) {
    const std::size_t length = total < frame_limit ? total : frame_limit;
    ASSERT_EQ(ezu_receive(client, error_frame(length).c_str()), 1);
    total -= length;
  }
}

// A queue-mode client in connecting, with its queue emptied.
void connect_and_drain(recorder& r) {
  // Connecting itself raises a "state" and a "send" event. Removing them lets the byte counts in
  // the tests start from zero.
  ASSERT_EQ(ezu_connected(r.client(), "token", 0), 1);
  r.take();
}

std::size_t payload_bytes(const events& taken) {
  std::size_t total = 0;
  // Adds up payloads only, since event names do not count towards the byte limit.
  for (const auto& e : taken) total += e.second.size();
  return total;
}

}  // namespace

TEST(queue, holds_1024_events_and_overflows_on_the_next) {
  recorder r(mode::queue);
  raise(r.client(), event_limit);
  EXPECT_EQ(r.state(), 0);
  EXPECT_EQ(r.take(), events(event_limit, not_ready));

  // The 1025th event does not fit. It is dropped together with the 1024 before it, and only
  // "close" remains.
  raise(r.client(), event_limit + 1);
  EXPECT_EQ(r.state(), 5);
  EXPECT_EQ(r.take(), events{overflow});

  // Once polled, the overflow leaves the whole queue free again.
  raise(r.client(), event_limit);
  EXPECT_EQ(r.take(), events(event_limit, not_ready));
}

TEST(queue, accepts_payloads_up_to_exactly_8_mib) {
  recorder r(mode::queue);
  connect_and_drain(r);
  queue_payload_bytes(r.client(), byte_limit - 16);
  // The shortest error frame brings the total to the limit.
  ASSERT_EQ(ezu_receive(r.client(), shortest_error_frame), 1);
  EXPECT_EQ(r.state(), 1);
  const events taken = r.take();
  // Eight frames from `queue_payload_bytes` plus the shortest one.
  EXPECT_EQ(taken.size(), 9u);
  EXPECT_EQ(payload_bytes(taken), byte_limit);
  EXPECT_EQ(taken.back(), (event{"error", shortest_error_frame}));
}

TEST(queue, one_byte_over_8_mib_overflows) {
  recorder r(mode::queue);
  connect_and_drain(r);
  // Leaves room for 15 bytes, so the 16-byte frame that follows brings the total to 8,388,609.
  queue_payload_bytes(r.client(), byte_limit - 15);
  EXPECT_EQ(r.state(), 1);
  // The frame is still acted on: the overflow does not change the result.
  EXPECT_EQ(ezu_receive(r.client(), shortest_error_frame), 1);
  EXPECT_EQ(r.state(), 5);
  // The dropped payloads no longer count: a short event fits behind "close".
  raise_one(r.client());
  EXPECT_EQ(r.take(), (events{overflow, not_ready}));
}

TEST(queue, later_events_queue_behind_the_overflow_and_a_second_overflow_replaces_it) {
  recorder r(mode::queue);
  raise(r.client(), event_limit + 1);
  // The overflow event counts towards the event limit.
  raise(r.client(), event_limit - 1);
  // "close" and 1023 refusals make exactly 1024 events, which is full but not yet over.
  events expected{overflow};
  expected.insert(expected.end(), event_limit - 1, not_ready);
  EXPECT_EQ(r.take(), expected);
  EXPECT_EQ(r.state(), 5);

  raise(r.client(), event_limit + 1);
  raise(r.client(), event_limit - 1);
  // The queue is full again at this point. The first of these two events overflows it and is
  // dropped with the rest; the second queues behind the new "close".
  raise(r.client(), 2);
  EXPECT_EQ(r.take(), (events{overflow, not_ready}));
  EXPECT_EQ(r.state(), 5);
}

TEST(queue, overflowing_state_event_leaves_the_client_failed) {
  recorder r(mode::queue);
  raise(r.client(), event_limit);
  // The "state" event meets a full queue and overflows it. The call still returns 1 and its "send"
  // event follows, but the client stays failed instead of moving to connecting.
  EXPECT_EQ(ezu_connected(r.client(), "token", 0), 1);
  EXPECT_EQ(r.state(), 5);
  EXPECT_EQ(r.take(), (events{overflow, {"send", R"({"gameToken":"token","type":"auth"})"}}));
}

TEST(queue, polling_everything_makes_room_for_full_limits_again) {
  recorder r(mode::queue);
  for (int round = 0; round < 3; ++round) {
    raise(r.client(), event_limit);
    EXPECT_EQ(r.take().size(), static_cast<std::size_t>(event_limit));
  }
  EXPECT_EQ(r.state(), 0);

  connect_and_drain(r);
  queue_payload_bytes(r.client(), byte_limit);
  EXPECT_EQ(payload_bytes(r.take()), byte_limit);
  // Filling to the limit a second time works only if draining gave back every byte, not just the
  // event slots.
  queue_payload_bytes(r.client(), byte_limit);
  EXPECT_EQ(r.state(), 1);

  // Polling one event frees exactly its payload's bytes.
  char* name = nullptr;
  char* json = nullptr;
  ASSERT_EQ(ezu_poll_event(r.client(), &name, &json), 1);
  // Strings handed out by a successful poll belong to the caller and are released with
  // `ezu_string_free`.
  ezu_string_free(name);
  ezu_string_free(json);
  // The polled payload was one full frame of 1 MiB, so this refills the queue exactly to its
  // limit, and the next 16 bytes overflow it.
  queue_payload_bytes(r.client(), frame_limit);
  EXPECT_EQ(r.state(), 1);
  ASSERT_EQ(ezu_receive(r.client(), shortest_error_frame), 1);
  EXPECT_EQ(r.state(), 5);
  EXPECT_EQ(r.take(), events{overflow});
}

TEST(queue, poll_without_an_event_writes_nothing) {
  recorder r(mode::queue);
  // The pointers start at local variables instead of null, so even a write of null by a failed
  // poll would be noticed.
  char name_slot = 'n';
  char json_slot = 'j';
  char* name = &name_slot;
  char* json = &json_slot;
  EXPECT_EQ(ezu_poll_event(r.client(), &name, &json), 0);
  EXPECT_EQ(name, &name_slot);
  EXPECT_EQ(json, &json_slot);

  raise_one(r.client());
  // An event is waiting, yet a missing output pointer makes the poll return 0. The event is not
  // consumed, as the final `take` shows.
  EXPECT_EQ(ezu_poll_event(r.client(), nullptr, &json), 0);
  EXPECT_EQ(ezu_poll_event(r.client(), &name, nullptr), 0);
  EXPECT_EQ(ezu_poll_event(r.client(), nullptr, nullptr), 0);
  EXPECT_EQ(name, &name_slot);
  EXPECT_EQ(json, &json_slot);
  EXPECT_EQ(r.take(), events{not_ready});
}

TEST(queue, disconnected_discards_unpolled_events) {
  recorder r(mode::queue);
  raise(r.client(), 10);
  ezu_disconnected(r.client());
  // None of the ten refusals survive; the two events announcing the disconnection are queued after
  // the discard.
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":0})"}, {"disconnected", "{}"}}));
}

TEST(queue, callback_mode_has_no_queue_and_no_limit) {
  recorder r(mode::callback);
  ASSERT_EQ(ezu_connected(r.client(), "token", 0), 1);
  // Nine frames of 1 MiB, one more than a queue could hold.
  queue_payload_bytes(r.client(), byte_limit + frame_limit);
  raise(r.client(), 2 * event_limit);
  EXPECT_EQ(r.state(), 1);
  char* name = nullptr;
  char* json = nullptr;
  EXPECT_EQ(ezu_poll_event(r.client(), &name, &json), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(json, nullptr);
  const events taken = r.take();
  // Two events from connecting, nine error frames and 2048 refused joins: 2059 in all.
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(2 + 9 + 2 * event_limit));
  EXPECT_EQ(taken.back(), not_ready);
}

TEST(queue, repeated_state_is_announced_each_time) {
  recorder r(mode::callback);
  ezu_disconnected(r.client());
  ezu_disconnected(r.client());
  const event state{"state", R"({"state":0})"};
  const event disconnected{"disconnected", "{}"};
  // The second call changes no state, but still reports both events.
  EXPECT_EQ(r.take(), (events{state, disconnected, state, disconnected}));
}

class queue_modes : public ::testing::TestWithParam<mode> {};

EZU_IN_BOTH_MODES(queue_modes);

TEST_P(queue_modes, ill_formed_utf8_in_a_payload_becomes_replacement_characters) {
  recorder r(GetParam());
  ASSERT_EQ(ezu_connected(r.client(), "tok\xFF", 0), 1);
  ASSERT_EQ(ezu_receive(r.client(), ready_frame), 1);
  // The literal is split because `b` and `c` are hexadecimal digits and would otherwise be read as
  // part of the escape before them. The final `\xC3` is a lead byte with nothing after it.
  ASSERT_EQ(ezu_join(r.client(), "a\xFF" "b\x80" "c\xC3", 0), 1);
  const events taken = r.take();
  ASSERT_EQ(taken.size(), 6u);
  // Each ill-formed byte becomes U+FFFD, encoded as the three bytes EF BF BD, while the text
  // around it is kept.
  EXPECT_EQ(taken[1], (event{"send", "{\"gameToken\":\"tok\xEF\xBF\xBD\",\"type\":\"auth\"}"}));
  EXPECT_EQ(taken[5], (event{"send", "{\"channelId\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD"
                                     "c\xEF\xBF\xBD\",\"type\":\"open\"}"}));
}
