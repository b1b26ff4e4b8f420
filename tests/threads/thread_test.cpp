// Handles used on different threads share nothing, and the stateless helpers
// may run on any thread: full sessions in both delivery modes run beside calls
// of the helpers, every result checked exactly.
#include "recorder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sessions run by each session worker, one after another; a helper worker makes four times as many
// passes, 160.
constexpr int rounds = 40;

// Builds an id that no other worker, round or message shares. Worker 2, round 10, message 3 gives
// 00000002-000a-4000-8000-000000000003: 36 characters and a terminator, which fit in 40 bytes.
std::string message_id(int worker, int round, int n) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-%04x-4000-8000-%012x", static_cast<unsigned>(worker),
                static_cast<unsigned>(round), static_cast<unsigned>(n));
  return id;
}

std::string unknown(const std::string& id) {
  return R"({"clientId":")" + id +
         R"(","error":"Delivery is unknown. Check chat before retrying."})";
}

// One connection from connect to destroy; the channel and token carry the
// worker's number so that crossed wires between clients would show.
void run_session(mode m, int worker, int round) {
  recorder r(m);
  ezu_client* c = r.client();
  const std::string token = "token-" + std::to_string(worker);
  const std::string channel = "room-" + std::to_string(worker);
  // Rounds start at different times, so the deadlines below have to follow from the times passed
  // in, not from zero.
  const std::int64_t t0 = 1000 * round;

  // A failing ASSERT leaves only this function; the worker then goes on with its next round.
  ASSERT_EQ(ezu_connected(c, token.c_str(), t0), 1);
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":1})"},
                              {"send", R"({"gameToken":")" + token + R"(","type":"auth"})"}}));
  ASSERT_EQ(ezu_receive(c, R"({"type":"ready","chatEncryption":"cloud"})"), 1);
  // The event has its members in sorted order, although the frame received had type first.
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":2})"},
                              {"ready", R"({"chatEncryption":"cloud","type":"ready"})"}}));
  ASSERT_EQ(ezu_join(c, channel.c_str(), t0), 1);
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":3})"},
                              {"send", R"({"channelId":")" + channel + R"(","type":"open"})"}}));
  // Written with sorted members so that the same string can serve as input and as expected event.
  const std::string history = R"({"channelId":")" + channel + R"(","messages":[],"type":"history"})";
  ASSERT_EQ(ezu_receive(c, history.c_str()), 1);
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":4})"}, {"history", history}}));

  std::vector<std::string> ids;
  // Messages go out at t0 to t0 + 3, so their deadlines are one unit apart, from t0 + 10000 to t0
  // + 10003.
  for (int n = 0; n < 4; ++n) {
    ids.push_back(message_id(worker, round, n));
    const std::string text = "hello " + std::to_string(n);
    ASSERT_EQ(ezu_send(c, text.c_str(), ids.back().c_str(), t0 + n), 1);
    EXPECT_EQ(r.take(), (events{{"send", R"({"channelId":")" + channel + R"(","clientId":")" +
                                             ids.back() + R"(","text":")" + text +
                                             R"(","type":"msg"})"}}));
  }
  // These receipts carry no channelId; the clientId is enough to settle the first two messages.
  const std::string accepted = R"({"clientId":")" + ids[0] + R"(","type":"message-accepted"})";
  const std::string rejected = R"({"clientId":")" + ids[1] + R"(","type":"message-rejected"})";
  EXPECT_EQ(ezu_receive(c, accepted.c_str()), 1);
  EXPECT_EQ(ezu_receive(c, rejected.c_str()), 1);
  EXPECT_EQ(r.take(), (events{{"delivered", accepted}, {"rejected", rejected}}));

  ezu_tick(c, t0 + 10002);  // the third message's deadline, not the fourth's
  EXPECT_EQ(r.take(), (events{{"delivery-unknown", unknown(ids[2])}}));

  // Joins another channel while the fourth message is still pending, so the next tick has two
  // things to expire.
  ASSERT_EQ(ezu_join(c, "elsewhere", t0 + 20000), 1);
  r.take();
  // The join made at t0 + 20000 times out after 10000. The client falls back to state 2, still
  // connected, and the overdue fourth message is reported after the join error.
  ezu_tick(c, t0 + 30000);
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":2})"},
                              {"error", R"({"error":"Chat join timed out."})"},
                              {"delivery-unknown", unknown(ids[3])}}));

  ASSERT_EQ(ezu_send(c, "late", message_id(worker, round, 9).c_str(), t0 + 30000), 0);
  EXPECT_EQ(r.take(), (events{{"error", R"({"error":"Join a chat before sending."})"}}));
  ezu_disconnected(c);
  // No delivery event appears here because the four messages were settled or expired before.
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":0})"}, {"disconnected", "{}"}}));
  EXPECT_EQ(r.state(), 0);
}

// Copies the text before releasing it. Null becomes "(null)", since a std::string cannot be built
// from a null pointer.
std::string taken(char* text) {
  std::string copy = text == nullptr ? "(null)" : text;
  ezu_string_free(text);
  return copy;
}

void run_helpers(int worker) {
  const std::string n = std::to_string(worker);
  for (int round = 0; round < rounds * 4; ++round) {
    const std::string value = n + "-" + std::to_string(round);
    // The accented bytes stand in ordinary literals because a raw string would keep \xC3\xA9 as
    // backslashes and letters.
    EXPECT_EQ(taken(ezu_pair_body(value.c_str(), "lobby", "Ann\xC3\xA9")),
              R"({"challenge":")" + value + R"(","channelId":"lobby","name":"Ann)" "\xC3\xA9" R"("})");
    EXPECT_EQ(taken(ezu_exchange_body(value.c_str(), nullptr)),
              R"({"code":")" + value + R"(","verifier":""})");
    EXPECT_EQ(taken(ezu_pair_body("\xFF", nullptr, nullptr)), "(null)");
    const std::string document = R"({"k":{"v":[")" + value + R"(",1]},"s":")" + value + R"("})";
    // An object member comes back as JSON text, while the string member below comes back without
    // its quotes.
    EXPECT_EQ(taken(ezu_json_string(document.c_str(), "k")), R"({"v":[")" + value + R"(",1]})");
    EXPECT_EQ(taken(ezu_json_string(document.c_str(), "s")), value);
    EXPECT_EQ(taken(ezu_json_string(document.c_str(), "missing")), "(null)");
  }
}

TEST(threads, sessions_and_helpers_run_side_by_side) {
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    // Even workers use callbacks and odd ones the queue, so two sessions of each mode can overlap.
    const mode m = worker % 2 == 0 ? mode::callback : mode::queue;
    // Both values are captured by copy, since m and worker change or end while the thread is still
    // running.
    workers.emplace_back([m, worker] {
      for (int round = 0; round < rounds; ++round) run_session(m, worker, round);
    });
  }
  for (int worker = 4; worker < 7; ++worker) workers.emplace_back([worker] { run_helpers(worker); });
  // Destroying a std::thread that was not joined would terminate the program, and the test may not
  // end while workers still report results.
  for (std::thread& worker : workers) worker.join();
}

}  // namespace
