// Calls made from inside the event callback into the same client. These run
// in callback mode only: a queued event reaches the host after the call.
#include "host.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string receipt(const char* type, int n) {
  return R"({"channelId":"lobby","clientId":")" + uuid(n) + R"(","type":")" + type + R"("})";
}

events concat(events first, const events& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A callback-mode host that can react once to a chosen event from inside the
// callback, and that keeps account of the outcome of every accepted message.
class host : public callback_host {
 public:
  host() {
    react = [this](const std::string& name, const std::string& json) { note(name, json); };
  }

  void join() {
    ASSERT_NO_FATAL_FAILURE(walk_to(client(), joined));
    take();
  }

  // Messages 1 and 2 are due at 10000, message 3 at 15000.
  void join_holding_three() {
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_EQ(send(1, 0), 1);
    ASSERT_EQ(send(2, 0), 1);
    ASSERT_EQ(send(3, 5000), 1);
    take();
  }

  int send(int n, std::int64_t now) {
    const std::string id = uuid(n);
    const int result = ezu_send(client(), "hi", id.c_str(), now);
    if (result == 1) accepted_[id] = 1;
    return result;
  }

  // The call that reports messages 1 and 2 of join_holding_three.
  void report_due(bool by_disconnected) {
    if (by_disconnected)
      ezu_disconnected(client());
    else
      ezu_tick(client(), 10000);
  }

  // Runs action from inside the callback of the next event with this name
  // (and this payload, unless it is empty).
  void on(std::string name, std::function<void()> action, std::string payload = {}) {
    trigger_ = {std::move(name), std::move(payload)};
    action_ = std::move(action);
  }

  void destroy() {
    released();
    ezu_destroy(client());
  }

  // Every event whose callback returned normally is one the host has taken
  // note of; an accepted message must be settled by exactly one of them.
  void expect_one_outcome_each() const { EXPECT_EQ(outcomes_, accepted_); }

  int events_after_destroy() const { return events_after_destroy_; }

 private:
  void note(const std::string& name, const std::string& json) {
    if (is_released()) ++events_after_destroy_;
    // An outcome counts once it has reached the callback, whatever the
    // reaction then does.
    if (name == "delivered" || name == "rejected" || name == "delivery-unknown") {
      char* id = ezu_json_string(json.c_str(), "clientId");
      ASSERT_NE(id, nullptr);
      ++outcomes_[id];
      ezu_string_free(id);
    }
    if (action_ && trigger_.first == name && (trigger_.second.empty() || trigger_.second == json)) {
      const std::function<void()> action = std::move(action_);
      action_ = nullptr;
      action();
    }
  }

  int events_after_destroy_ = 0;
  event trigger_;
  std::function<void()> action_;
  std::map<std::string, int> accepted_;
  std::map<std::string, int> outcomes_;
};

struct nested_case {
  const char* label;
  bool during_disconnected;  // otherwise during ezu_tick at 10000
  std::function<int(host&)> nested;
  int nested_result;
  events walk;            // the events of the interrupted call
  std::vector<std::string> left;  // reported by a final ezu_disconnected
};

// Messages 1 and 2 are due at 10000, message 3 at 15000; the callback of the
// first "delivery-unknown" (message 1) makes a nested call.
TEST(reentrancy, nested_calls_while_pending_messages_are_reported) {
  const auto accept = [](int n) {
    return [n](host& h) { return ezu_receive(h.client(), receipt("message-accepted", n).c_str()); };
  };
  const auto reject = [](int n) {
    return [n](host& h) { return ezu_receive(h.client(), receipt("message-rejected", n).c_str()); };
  };
  const auto disconnect = [](host& h) {
    ezu_disconnected(h.client());
    return -1;
  };
  const auto tick = [](host& h) {
    ezu_tick(h.client(), 15000);
    return -1;
  };
  const event delivered2{"delivered", receipt("message-accepted", 2)};
  const event rejected2{"rejected", receipt("message-rejected", 2)};
  const event sent4{"send",
                    R"({"channelId":"lobby","clientId":")" + uuid(4) + R"(","text":"hi","type":"msg"})"};
  const event not_joined{"error", R"({"error":"Join a chat before sending."})"};
  const events gone = teardown({});

  const std::vector<nested_case> cases = {
      {"tick: receipt for another message", false, accept(2), 1, {unknown(1), delivered2}, {uuid(3)}},
      {"tick: rejection of another message", false, reject(2), 1, {unknown(1), rejected2}, {uuid(3)}},
      {"tick: receipt for the reported message", false, accept(1), 1, {unknown(1), unknown(2)}, {uuid(3)}},
      {"tick: disconnected", false, disconnect, -1, concat({unknown(1)}, teardown({2, 3})), {}},
      {"tick: a later tick", false, tick, -1, {unknown(1), unknown(2), unknown(3)}, {}},
      {"tick: send", false, [](host& h) { return h.send(4, 10000); }, 1,
       {unknown(1), sent4, unknown(2)}, {uuid(3), uuid(4)}},
      {"disconnected: receipt for another message", true, accept(2), 1,
       concat({unknown(1), delivered2}, teardown({3})), {}},
      {"disconnected: rejection of another message", true, reject(2), 1,
       concat({unknown(1), rejected2}, teardown({3})), {}},
      {"disconnected: receipt for the reported message", true, accept(1), 1,
       teardown({1, 2, 3}), {}},
      {"disconnected: disconnected", true, disconnect, -1, concat(teardown({1, 2, 3}), gone), {}},
      {"disconnected: tick", true, tick, -1, teardown({1, 2, 3}), {}},
      {"disconnected: send", true,
       [](host& h) {
         EXPECT_EQ(ezu_state(h.client()), 4);
         return h.send(4, 10000);
       },
       0, concat({unknown(1), not_joined}, teardown({2, 3})), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    host h;
    ASSERT_NO_FATAL_FAILURE(h.join_holding_three());
    int nested_result = -1;
    h.on("delivery-unknown", [&] { nested_result = c.nested(h); });
    h.report_due(c.during_disconnected);
    EXPECT_EQ(nested_result, c.nested_result);
    EXPECT_EQ(h.take(), c.walk);
    ezu_disconnected(h.client());
    EXPECT_EQ(h.take(), teardown(c.left));
    h.expect_one_outcome_each();
  }
}

TEST(reentrancy, disconnected_inside_the_connect_time_out_close) {
  host h;
  ASSERT_EQ(ezu_connected(h.client(), "token", 0), 1);
  h.take();
  h.on("close", [&] { ezu_disconnected(h.client()); });
  ezu_tick(h.client(), 10000);
  EXPECT_EQ(h.take(), concat({{"state", R"({"state":5})"},
                              {"error", R"({"error":"Connection timed out."})"},
                              {"close", "{}"}},
                             teardown({})));
  EXPECT_EQ(ezu_state(h.client()), 0);
  ezu_tick(h.client(), 20000);
  EXPECT_EQ(h.take(), events{});
  EXPECT_EQ(ezu_connected(h.client(), "token", 20000), 1);
}

struct destroy_case {
  const char* label;
  std::function<void(host&)> setup;
  const char* trigger;
  std::function<void(ezu_client*)> call;
};

TEST(reentrancy, destroy_from_inside_any_event_ends_all_delivery) {
  const auto connect = [](host& h) { ASSERT_EQ(ezu_connected(h.client(), "token", 0), 1); };
  const auto join = [](host& h) { h.join(); };
  const auto pending = [](host& h) {
    h.join();
    for (const int n : {1, 2, 3}) ASSERT_EQ(h.send(n, 0), 1);
  };
  const auto tick = [](ezu_client* c) { ezu_tick(c, 10000); };
  const auto disconnect = [](ezu_client* c) { ezu_disconnected(c); };
  const auto nothing = [](host&) {};

  const std::vector<destroy_case> cases = {
      {"state of a connect", nothing, "state",
       [](ezu_client* c) { ezu_connected(c, "token", 0); }},
      {"send of a connect", nothing, "send", [](ezu_client* c) { ezu_connected(c, "token", 0); }},
      {"error of a refused send", join, "error", [](ezu_client* c) { ezu_send(c, "", "x", 0); }},
      {"send of a message", join, "send",
       [](ezu_client* c) { ezu_send(c, "hi", uuid(1).c_str(), 0); }},
      {"ready", connect, "ready",
       [](ezu_client* c) { ezu_receive(c, R"({"type":"ready","chatEncryption":"cloud"})"); }},
      {"close of a ready without cloud chat", connect, "close",
       [](ezu_client* c) { ezu_receive(c, R"({"type":"ready"})"); }},
      {"delivered", pending, "delivered",
       [](ezu_client* c) { ezu_receive(c, receipt("message-accepted", 2).c_str()); }},
      {"message", join, "message",
       [](ezu_client* c) { ezu_receive(c, R"({"type":"msg","channelId":"lobby","text":"yo"})"); }},
      {"state of a connect time-out", connect, "state", tick},
      {"error of a connect time-out", connect, "error", tick},
      {"close of a connect time-out", connect, "close", tick},
      {"delivery-unknown during tick", pending, "delivery-unknown", tick},
      {"delivery-unknown during disconnected", pending, "delivery-unknown", disconnect},
      {"state during disconnected", pending, "state", disconnect},
      {"disconnected", pending, "disconnected", disconnect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    host h;
    ASSERT_NO_FATAL_FAILURE(c.setup(h));
    h.take();
    h.on(c.trigger, [&] { h.destroy(); });
    c.call(h.client());
    const events seen = h.take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, c.trigger);
    EXPECT_EQ(h.events_after_destroy(), 0);
  }
}

struct throw_case {
  const char* label;
  std::function<int(host&)> call;  // -1 when the call returns nothing
  event thrown_on;
  events first_call;   // up to and including the event that threw
  events second_call;  // the same call made again
  std::vector<std::string> left;  // reported by a final ezu_disconnected
};

// Messages 1 and 2 are due at 10000, message 3 at 15000. The callback throws
// on one outcome: the call ends there with its failure result, the message of
// that outcome is settled all the same, and the messages the call had not yet
// reached stay pending.
TEST(reentrancy, callback_throwing_on_an_outcome_settles_that_message_alone) {
  const auto tick = [](host& h) {
    ezu_tick(h.client(), 10000);
    return -1;
  };
  const auto disconnect = [](host& h) {
    ezu_disconnected(h.client());
    return -1;
  };
  const auto receive = [](const char* type) {
    return [type](host& h) { return ezu_receive(h.client(), receipt(type, 1).c_str()); };
  };
  const event delivered1{"delivered", receipt("message-accepted", 1)};
  const event rejected1{"rejected", receipt("message-rejected", 1)};
  const std::vector<throw_case> cases = {
      {"tick, first report", tick, unknown(1), {unknown(1)}, {unknown(2)}, {uuid(3)}},
      {"tick, second report", tick, unknown(2), {unknown(1), unknown(2)}, {}, {uuid(3)}},
      {"disconnected, first report", disconnect, unknown(1), {unknown(1)}, teardown({2, 3}), {}},
      {"disconnected, second report", disconnect, unknown(2), {unknown(1), unknown(2)},
       teardown({3}), {}},
      {"delivered", receive("message-accepted"), delivered1, {delivered1}, {}, {uuid(2), uuid(3)}},
      {"rejected", receive("message-rejected"), rejected1, {rejected1}, {}, {uuid(2), uuid(3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    host h;
    ASSERT_NO_FATAL_FAILURE(h.join_holding_three());
    h.on(c.thrown_on.first, [] { throw std::runtime_error("host failure"); }, c.thrown_on.second);
    int result = -2;
    EXPECT_NO_THROW(result = c.call(h));
    EXPECT_NE(result, 1);
    EXPECT_EQ(h.take(), c.first_call);
    EXPECT_NO_THROW(result = c.call(h));
    EXPECT_EQ(h.take(), c.second_call);
    // A receipt for a message already settled is ignored, without an event.
    if (result != -1) {
      EXPECT_EQ(result, 1);
    }
    ezu_disconnected(h.client());
    EXPECT_EQ(h.take(), teardown(c.left));
    h.expect_one_outcome_each();
  }
}

}  // namespace
