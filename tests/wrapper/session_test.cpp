// A whole session through ezu::client, in both delivery modes.
#include "wrapped_host.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// GetParam() picks the delivery mode, yet one expected list serves both: take() first polls what
// the client still queues and appends it to the list the callable fills.
class wrapper_session : public ::testing::TestWithParam<mode> {
 protected:
  wrapped_host host{GetParam()};
  // Binds to the client inside host, so host must stay declared above it: members are initialized
  // in declaration order.
  ezu::client& c = host.client();
};

EZU_IN_BOTH_MODES(wrapper_session);

TEST_P(wrapper_session, connects_joins_sends_and_settles_every_message) {
  EXPECT_EQ(c.state(), ezu::state::disconnected);
  EXPECT_TRUE(c.connected("token", 0));
  EXPECT_EQ(c.state(), ezu::state::connecting);
  EXPECT_EQ(host.take(), (events{state_event(connecting), auth_sent("token")}));

  // One frame raises two events, the new state first and then the frame itself as the payload.
  EXPECT_TRUE(c.receive(std::string(ready_frame)));
  EXPECT_EQ(host.take(), (events{state_event(ready), {"ready", ready_frame}}));

  EXPECT_TRUE(c.join(std::string("lobby"), 0));
  EXPECT_EQ(c.state(), ezu::state::joining);
  EXPECT_EQ(host.take(),
            (events{state_event(joining), {"send", R"({"channelId":"lobby","type":"open"})"}}));

  EXPECT_TRUE(c.receive(history_frame));
  EXPECT_EQ(c.state(), ezu::state::joined);
  EXPECT_EQ(host.take(), (events{state_event(joined), {"history", history_frame}}));

  EXPECT_TRUE(c.send("first", uuid(1), 0));
  EXPECT_TRUE(c.send(std::string("second"), uuid(2).c_str(), 100));
  EXPECT_EQ(host.take(), (events{message_sent(1, "first"), message_sent(2, "second")}));

  EXPECT_TRUE(c.receive(accepted(1)));
  EXPECT_EQ(host.take(), (events{{"delivered", accepted(1)}}));

  // The second message was sent at 100 and its wait is 10000 units, so 10099 is the last silent
  // tick and 10100 reports it. The first, sent at 0, would have run out by then, but its
  // acceptance has already settled it.
  c.tick(10099);
  EXPECT_EQ(host.take(), events{});
  c.tick(10100);
  EXPECT_EQ(host.take(), (events{unknown(2)}));

  EXPECT_TRUE(c.send("third", uuid(3), 200));
  // Drops the send event, so that the next comparison covers only what the disconnect raises. Just
  // message 3 is listed there, since 1 and 2 are settled.
  host.take();
  c.disconnected();
  EXPECT_EQ(host.take(), teardown({3}));
  EXPECT_EQ(c.state(), ezu::state::disconnected);
}

TEST_P(wrapper_session, refusals_return_false_with_the_library_error) {
  EXPECT_FALSE(c.send("hi", uuid(1), 0));
  EXPECT_FALSE(c.join("lobby", 0));
  EXPECT_FALSE(c.connected("", 0));
  EXPECT_EQ(host.take(), (events{error_event("Join a chat before sending."),
                                 error_event("Wait for a ready connection before joining."),
                                 error_event("A player authorization token is required.")}));
}

// A text argument must cross whole: a null pointer, or a std::string holding
// a NUL byte that the library would see cut short, is the caller's error and
// never reaches the library. A frame is the library's to judge.
TEST_P(wrapper_session, text_arguments_that_cannot_cross_whole_throw) {
  using namespace std::string_literals;
  join_lobby(host);
  // The s suffix keeps all eight characters; as a plain pointer the text would end after "hi".
  const std::string with_nul = "hi\0there"s;
  const std::function<void()> calls[] = {
      [&] { c.connected(nullptr, 0); },
      [&] { c.connected("token\0more"s, 0); },
      [&] { c.join(nullptr, 0); },
      [&] { c.join("lobby\0"s, 0); },
      [&] { c.send(nullptr, uuid(1), 0); },
      [&] { c.send(with_nul, uuid(1), 0); },
      [&] { c.send("hi", nullptr, 0); },
      [&] { c.send("hi", uuid(1) + "\0"s, 0); },
  };
  for (const auto& call : calls) EXPECT_THROW(call(), std::invalid_argument);
  // An empty list shows that the wrapper threw before the library could send anything or raise an
  // error event.
  EXPECT_EQ(host.take(), events{});

  // Unlike the calls above, bad frames do not throw: each returns false with one error event, and
  // the session stays joined.
  EXPECT_FALSE(c.receive(std::string(history_frame) + "\0junk"s));
  EXPECT_FALSE(c.receive(nullptr));
  EXPECT_EQ(host.take(), (events{error_event("Invalid Ezu frame."), error_event("Invalid Ezu frame.")}));
  EXPECT_EQ(c.state(), ezu::state::joined);
}

TEST_P(wrapper_session, poll_hands_out_events_in_queue_mode_only) {
  EXPECT_TRUE(c.connected("token", 0));
  const auto polled = c.poll();
  // Connecting queues two events, so one poll takes "state" and leaves "send" for take(). In
  // callback mode the callable has already had both.
  if (GetParam() == mode::queue) {
    ASSERT_TRUE(polled.has_value());
    EXPECT_EQ(polled->name, "state");
    EXPECT_EQ(polled->payload, R"({"state":1})");
    EXPECT_EQ(host.take(), (events{auth_sent("token")}));
  } else {
    EXPECT_FALSE(polled.has_value());
  }
  EXPECT_FALSE(c.poll().has_value());
}

}  // namespace
