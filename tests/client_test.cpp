/*
 * Drives the client through its C interface and checks return values, numeric states and the exact
 * sequence of events. The client_modes tests take their mode as a parameter and read events
 * through a recorder; the plain tests create a queue client or a callback host directly. Many
 * first walk a client to the joined state and discard the events so far, so that the comparison
 * covers just the step under test. The later tests throw from the callback or destroy the client
 * inside it.
 */
#include "host.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Keys are in alphabetical order with no spaces because a test below compares the emitted payload
// with this text, and nlohmann::json sorts object keys when it serialises.
const char* const ready_frame = R"({"chatEncryption":"cloud","type":"ready"})";
const char* const history_frame = R"({"channelId":"lobby","messages":[],"type":"history"})";
// The ids have the form send_message accepts: 36 characters with hyphens at offsets 8, 13, 18 and
// 23. They ascend, so the ordered pending table visits first_id before second_id.
const char* const first_id = "00000000-0000-0000-0000-000000000001";
const char* const second_id = "00000000-0000-0000-0000-000000000002";
const char* const third_id = "00000000-0000-0000-0000-000000000003";

using host = callback_host;

}  // namespace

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
  EXPECT_EQ(json, nullptr);
  EXPECT_EQ(ezu_connected(nullptr, "token", 0), 0);
  EXPECT_EQ(ezu_join(nullptr, "channel", 0), 0);
  EXPECT_EQ(ezu_send(nullptr, "hi", first_id, 0), 0);
  EXPECT_EQ(ezu_receive(nullptr, "{}"), 0);
  EXPECT_EQ(ezu_receive(nullptr, nullptr), 0);
  ezu_tick(nullptr, 0);
  ezu_disconnected(nullptr);
}

// Other refusals raise an "error" event; a null argument must return 0 with no event and no state
// change. The check is repeated while disconnected, ready and joined, so that a wrong state isn't
// the cause of the 0.
TEST_P(client_modes, null_text_arguments_are_ignored_without_an_event) {
  recorder r(GetParam());
  EXPECT_EQ(ezu_connected(r.client(), nullptr, 0), 0);
  EXPECT_EQ(r.take(), events{});
  EXPECT_EQ(r.state(), 0);

  ASSERT_EQ(ezu_connected(r.client(), "token", 0), 1);
  ASSERT_EQ(ezu_receive(r.client(), ready_frame), 1);
  r.take();
  EXPECT_EQ(ezu_join(r.client(), nullptr, 0), 0);
  EXPECT_EQ(r.take(), events{});
  EXPECT_EQ(r.state(), 2);

  ASSERT_EQ(ezu_join(r.client(), "lobby", 0), 1);
  ASSERT_EQ(ezu_receive(r.client(), history_frame), 1);
  r.take();
  EXPECT_EQ(ezu_send(r.client(), nullptr, first_id, 0), 0);
  EXPECT_EQ(ezu_send(r.client(), "hi", nullptr, 0), 0);
  EXPECT_EQ(r.take(), events{});
  // Neither refused call recorded the id: it is still fresh.
  EXPECT_EQ(ezu_send(r.client(), "hi", first_id, 0), 1);
}

// A null callback selects queue mode. Polling an empty queue must leave both output pointers as
// they were.
TEST(client, created_in_queue_mode_is_disconnected_and_empty) {
  ezu_client* client = ezu_create(nullptr, nullptr);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(ezu_state(client), 0);
  char* name = nullptr;
  char* json = nullptr;
  EXPECT_EQ(ezu_poll_event(client, &name, &json), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(json, nullptr);
  ezu_destroy(client);
}

TEST(client, created_in_callback_mode_raises_nothing) {
  host h;
  ASSERT_NE(h.client(), nullptr);
  EXPECT_EQ(ezu_state(h.client()), 0);
  EXPECT_EQ(h.seen(), events{});
}

// The callback writes the pointer it receives into the variable that pointer refers to. If it
// arrives unchanged, received ends up holding its own address.
TEST(client, user_data_comes_back_unchanged) {
  struct capture {
    static void on_event(void* user_data, const char*, const char*) {
      *static_cast<void**>(user_data) = user_data;
    }
  };
  void* received = nullptr;
  ezu_client* client = ezu_create(&capture::on_event, &received);
  // Disconnecting raises events even on a fresh client, which is enough to run the callback.
  ezu_disconnected(client);
  EXPECT_EQ(received, &received);
  ezu_destroy(client);
}

TEST_P(client_modes, connected_emits_state_then_auth_frame) {
  recorder r(GetParam());
  // The quote inside the token shows that the frame is escaped rather than pasted together.
  EXPECT_EQ(ezu_connected(r.client(), "tok\"en", 5), 1);
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":1})"},
                              {"send", R"({"gameToken":"tok\"en","type":"auth"})"}}));
  EXPECT_EQ(r.state(), 1);
}

TEST_P(client_modes, reconnects_after_disconnected) {
  recorder r(GetParam());
  walk_to(r.client(), joined);
  ASSERT_EQ(ezu_send(r.client(), "hi", first_id, 0), 1);
  r.take();

  // No tick has run, so the pending message is reported because of the disconnect and not its
  // deadline of 10000. The report comes before the state change.
  ezu_disconnected(r.client());
  EXPECT_EQ(r.state(), 0);
  EXPECT_EQ(r.take(),
            (events{{"delivery-unknown",
                     std::string(R"({"clientId":")") + first_id +
                         R"(","error":"Delivery is unknown. Check chat before retrying."})"},
                    {"state", R"({"state":0})"},
                    {"disconnected", "{}"}}));

  EXPECT_EQ(ezu_connected(r.client(), "again", 20000), 1);
  EXPECT_EQ(r.take(), (events{{"state", R"({"state":1})"},
                              {"send", R"({"gameToken":"again","type":"auth"})"}}));
  // The second connection runs from scratch: no channel or pending id survives.
  ASSERT_EQ(ezu_receive(r.client(), ready_frame), 1);
  ASSERT_EQ(ezu_join(r.client(), "lobby", 20000), 1);
  ASSERT_EQ(ezu_receive(r.client(), history_frame), 1);
  EXPECT_EQ(ezu_send(r.client(), "hi", first_id, 20000), 1);
}

TEST_P(client_modes, failed_client_refuses_to_connect_until_disconnected) {
  // The first way is a ready frame without cloud encryption. The second is a tick at exactly the
  // deadline, 0 + 10000, which already counts as late.
  const std::function<void(ezu_client*)> ways_to_fail[] = {
      [](ezu_client* c) { ezu_receive(c, R"({"chatEncryption":"none","type":"ready"})"); },
      [](ezu_client* c) { ezu_tick(c, 10000); },
  };
  for (const auto& fail : ways_to_fail) {
    recorder r(GetParam());
    ASSERT_EQ(ezu_connected(r.client(), "token", 0), 1);
    fail(r.client());
    ASSERT_EQ(r.state(), 5);
    r.take();

    // The second attempt shows that a refused connect leaves the client failed.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(ezu_connected(r.client(), "token", 0), 0);
      EXPECT_EQ(r.take(), (events{{"error", R"({"error":"Disconnect before reconnecting."})"}}));
      EXPECT_EQ(r.state(), 5);
    }
    // A failed client is in neither wait, so even a very late tick must not move it out of state
    // 5.
    ezu_tick(r.client(), 1000000);
    EXPECT_EQ(r.state(), 5);
    r.take();

    ezu_disconnected(r.client());
    EXPECT_EQ(r.take(), (events{{"state", R"({"state":0})"}, {"disconnected", "{}"}}));
    EXPECT_EQ(ezu_connected(r.client(), "token", 0), 1);
    EXPECT_EQ(r.state(), 1);
  }
}

// Two messages are still pending, yet destroying the client must not report them as
// "delivery-unknown" the way a disconnect would.
TEST(client, destroy_in_callback_mode_raises_nothing) {
  host h;
  walk_to(h.client(), joined);
  ASSERT_EQ(ezu_send(h.client(), "one", first_id, 0), 1);
  ASSERT_EQ(ezu_send(h.client(), "two", second_id, 0), 1);
  const auto before = h.seen().size();
  ezu_destroy(h.client());
  h.released();
  EXPECT_EQ(h.seen().size(), before);
}

// Polling releases the strings from the queue to the host, so they must stay readable after the
// client is gone and be freed separately. The oldest event is the state change to 1 from
// connecting.
TEST(client, strings_polled_before_destroy_outlive_the_client) {
  ezu_client* client = ezu_create(nullptr, nullptr);
  walk_to(client, joined);
  ASSERT_EQ(ezu_send(client, "one", first_id, 0), 1);
  char* name = nullptr;
  char* json = nullptr;
  ASSERT_EQ(ezu_poll_event(client, &name, &json), 1);
  // Queued events and a pending message remain when the client goes.
  ezu_destroy(client);
  EXPECT_STREQ(name, "state");
  EXPECT_STREQ(json, R"({"state":1})");
  ezu_string_free(name);
  ezu_string_free(json);
}

// Each scenario throws at one chosen event. The call must return 0 without letting the exception
// out, while the state it had already reached stays: state_after is 1 for a connect that threw on
// its "state" event.
TEST(client, exception_from_callback_fails_the_call_and_leaves_client_usable) {
  struct scenario {
    const char* label;
    const char* throw_on;
    std::function<int(ezu_client*)> call;
    events delivered;  // up to and including the event that threw
    int state_after;
  };
  const scenario scenarios[] = {
      {"connected, state", "state", [](ezu_client* c) { return ezu_connected(c, "t", 0); },
       {{"state", R"({"state":1})"}}, 1},
      {"connected, send", "send", [](ezu_client* c) { return ezu_connected(c, "t", 0); },
       {{"state", R"({"state":1})"}, {"send", R"({"gameToken":"t","type":"auth"})"}}, 1},
      {"ready frame", "ready",
       [](ezu_client* c) {
         // Connecting raises no "ready" event, so the throw waits for the frame in the next call.
         ezu_connected(c, "t", 0);
         return ezu_receive(c, ready_frame);
       },
       {{"state", R"({"state":1})"},
        {"send", R"({"gameToken":"t","type":"auth"})"},
        {"state", R"({"state":2})"},
        {"ready", ready_frame}},
       2},
      {"invalid frame", "error", [](ezu_client* c) { return ezu_receive(c, "not json"); },
       {{"error", R"({"error":"Invalid Ezu frame."})"}}, 0},
      {"disconnected", "state",
       [](ezu_client* c) {
         ezu_disconnected(c);
         // Disconnecting returns nothing, so this 0 just satisfies the shared check on the result.
         return 0;
       },
       {{"state", R"({"state":0})"}}, 0},
  };
  // The thrown int doesn't derive from std::exception, so a handler for that type alone would let
  // it through.
  const std::function<void()> throwers[] = {
      [] { throw std::runtime_error("host failure"); },
      [] { throw 42; },
  };
  for (const auto& s : scenarios) {
    for (const auto& thrower : throwers) {
      SCOPED_TRACE(s.label);
      host h;
      bool armed = true;
      h.react = [&](const std::string& name, const std::string&) {
        if (armed && name == s.throw_on) {
          // Disarmed before throwing, so that the disconnect and reconnect below run without
          // another throw.
          armed = false;
          thrower();
        }
      };
      // Starts at -1 so that the expected 0 has to come from the call itself.
      int result = -1;
      EXPECT_NO_THROW(result = s.call(h.client()));
      EXPECT_EQ(result, 0);
      // Nothing more is raised once the callback has thrown: in particular no
      // "Invalid Ezu frame." for a throw out of a frame's event.
      EXPECT_EQ(h.seen(), s.delivered);
      EXPECT_EQ(ezu_state(h.client()), s.state_after);

      h.forget();
      // The scenarios leave the client in different states; disconnecting brings each to 0, from
      // which a connect is accepted.
      ezu_disconnected(h.client());
      EXPECT_EQ(ezu_connected(h.client(), "token", 0), 1);
      EXPECT_EQ(h.seen(), (events{{"state", R"({"state":0})"},
                                  {"disconnected", "{}"},
                                  {"state", R"({"state":1})"},
                                  {"send", R"({"gameToken":"token","type":"auth"})"}}));
    }
  }
}

// The destroy happens during the "state" event of a connect that is still running. The "send"
// event that would normally follow must not appear.
TEST(client, destroy_from_own_callback_is_deferred_and_silences_the_client) {
  host h;
  h.react = [&](const std::string& name, const std::string&) {
    if (name != "state") return;
    ezu_destroy(h.client());
    h.released();
    // The handle now behaves as a null one, also for a second destroy.
    EXPECT_EQ(ezu_state(h.client()), 0);
    EXPECT_EQ(ezu_connected(h.client(), "other", 0), 0);
    ezu_destroy(h.client());
  };
  ezu_connected(h.client(), "token", 0);
  EXPECT_EQ(h.seen(), (events{{"state", R"({"state":1})"}}));
}

TEST(client, destroy_while_reporting_pending_messages_stops_the_reports) {
  host h;
  walk_to(h.client(), joined);
  for (const char* id : {first_id, second_id, third_id}) ASSERT_EQ(ezu_send(h.client(), "hi", id, 0), 1);
  // Clears the events of the setup, so the count below covers the disconnect alone.
  h.forget();
  h.react = [&](const std::string& name, const std::string&) {
    if (name != "delivery-unknown") return;
    ezu_destroy(h.client());
    h.released();
  };
  // Without the destroy this would raise three reports, then "state" and "disconnected". One event
  // in total shows that the rest of the teardown is silent too.
  ezu_disconnected(h.client());
  ASSERT_EQ(h.seen().size(), 1u);
  EXPECT_EQ(h.seen()[0].first, "delivery-unknown");
}

TEST(client, destroy_from_a_nested_call_waits_for_the_outermost_call) {
  host h;
  walk_to(h.client(), joined);
  ASSERT_EQ(ezu_send(h.client(), "hi", first_id, 0), 1);
  ASSERT_EQ(ezu_send(h.client(), "hi", second_id, 0), 1);
  h.forget();
  // A tick reports the first message; the host reacts with a receipt for the
  // second, whose "delivered" event destroys the client two calls deep.
  h.react = [&](const std::string& name, const std::string&) {
    if (name == "delivery-unknown")
      ezu_receive(h.client(), (std::string(R"({"clientId":")") + second_id +
                               R"(","type":"message-accepted"})")
                                  .c_str());
    if (name == "delivered") {
      ezu_destroy(h.client());
      h.released();
    }
  };
  // Both messages were sent at 0 and expire at 10000, but they are settled one at a time. While
  // first_id is being reported, second_id is still pending, so the nested receipt finds it and
  // raises "delivered".
  ezu_tick(h.client(), 10000);
  // After the nested destroy the tick must not touch the client's table again or raise anything
  // more, so exactly two events remain.
  ASSERT_EQ(h.seen().size(), 2u);
  EXPECT_EQ(h.seen()[0].first, "delivery-unknown");
  EXPECT_EQ(h.seen()[1].first, "delivered");
}
