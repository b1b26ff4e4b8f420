// A callable that throws: the exception waits until the C call is over and is
// rethrown from the method that made it; the library never sees it.
#include "wrapped_host.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct thrown_here : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::vector<std::string> names(const events& seen) {
  std::vector<std::string> result;
  for (const auto& e : seen) result.push_back(e.first);
  return result;
}

class wrapper_exceptions : public ::testing::Test {
 protected:
  wrapped_host host{mode::callback};
  ezu::client& c = host.client();
};

TEST_F(wrapper_exceptions, rethrown_from_the_call_after_its_remaining_events) {
  host.react = [](std::string_view name) {
    if (name == "state") throw thrown_here("state");
  };
  EXPECT_THROW(c.connected("token", 0), thrown_here);
  EXPECT_EQ(host.take(), (events{state_event(connecting), auth_sent("token")}));
  EXPECT_EQ(c.state(), ezu::state::connecting);

  host.react = nullptr;
  EXPECT_TRUE(c.receive(ready_frame));
  EXPECT_EQ(host.take(), (events{state_event(ready), {"ready", ready_frame}}));
}

TEST_F(wrapper_exceptions, every_method_rethrows_and_the_client_goes_on) {
  host.react = [](std::string_view) { throw 7; };
  EXPECT_THROW(c.connected("token", 0), int);
  EXPECT_THROW(c.receive(ready_frame), int);
  EXPECT_THROW(c.join("lobby", 0), int);
  EXPECT_THROW(c.receive(history_frame), int);
  EXPECT_THROW(c.send("hi", uuid(1), 0), int);
  EXPECT_THROW(c.tick(10000), int);
  EXPECT_THROW(c.disconnected(), int);
  EXPECT_EQ(names(host.take()),
            (std::vector<std::string>{"state", "send", "state", "ready", "state", "send", "state",
                                      "history", "send", "delivery-unknown", "state",
                                      "disconnected"}));
  EXPECT_EQ(c.state(), ezu::state::disconnected);

  c.tick(20000);
  EXPECT_EQ(host.take(), events{});
}

// Every outcome of the call reaches the callable even though it threw on the
// first, each exactly once; the first exception is the one rethrown.
TEST_F(wrapper_exceptions, no_outcome_is_lost_when_the_callable_throws) {
  join_lobby(host);
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(c.send("hi", uuid(n), 0));
  host.take();

  host.react = [](std::string_view name) {
    if (name == "delivery-unknown") throw thrown_here(std::string(name));
  };
  try {
    c.tick(10000);
    ADD_FAILURE() << "tick returned";
  } catch (const thrown_here& e) {
    EXPECT_STREQ(e.what(), "delivery-unknown");
  }
  EXPECT_EQ(host.take(), (events{unknown(1), unknown(2), unknown(3)}));

  host.react = nullptr;
  c.disconnected();
  EXPECT_EQ(host.take(), teardown({}));
}

TEST_F(wrapper_exceptions, the_first_of_several_is_rethrown) {
  int count = 0;
  host.react = [&count](std::string_view) { throw thrown_here(std::to_string(++count)); };
  try {
    c.connected("token", 0);
    ADD_FAILURE() << "connected returned";
  } catch (const thrown_here& e) {
    EXPECT_STREQ(e.what(), "1");
  }
  EXPECT_EQ(count, 2);
}

// A method called from inside the callable answers for its own events only.
TEST_F(wrapper_exceptions, nested_calls_rethrow_only_their_own) {
  ASSERT_TRUE(c.connected("token", 0));
  ASSERT_TRUE(c.receive(ready_frame));
  host.take();

  bool nested_threw = false;
  host.react = [&](std::string_view name) {
    if (name == "state") throw thrown_here("outer");
    try {
      c.tick(1);  // raises nothing, so has nothing to rethrow
    } catch (...) {
      nested_threw = true;
    }
  };
  EXPECT_THROW(c.join("lobby", 0), thrown_here);
  EXPECT_FALSE(nested_threw);

  host.react = [&](std::string_view name) {
    if (name == "history") {
      try {
        c.send("hi", uuid(1), 0);
      } catch (const std::logic_error&) {
        nested_threw = true;
      }
    }
    if (name == "send") throw std::logic_error("nested");
  };
  EXPECT_NO_THROW(c.receive(history_frame));
  EXPECT_TRUE(nested_threw);
  EXPECT_EQ(names(host.take()), (std::vector<std::string>{"state", "send", "state", "history", "send"}));
}

}  // namespace
