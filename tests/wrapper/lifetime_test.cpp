// Ownership of the handle and of the callable: moves, destruction, and both
// done from inside the callable.
#include "wrapped_host.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

static_assert(!std::is_copy_constructible_v<ezu::client>);
static_assert(!std::is_copy_assignable_v<ezu::client>);
static_assert(std::is_nothrow_move_constructible_v<ezu::client>);
static_assert(std::is_nothrow_move_assignable_v<ezu::client>);
static_assert(!std::is_constructible_v<ezu::client, int>);
static_assert(!std::is_constructible_v<ezu::client, void (*)(int)>);

namespace {

using names = std::vector<std::string>;

// A callable that records event names and whose copies share one token, so
// that the token's use count tells whether the client still holds it.
struct recording {
  std::shared_ptr<names> seen = std::make_shared<names>();
  void operator()(std::string_view name, std::string_view) const { seen->emplace_back(name); }
};

void expect_moved_from(ezu::client& c) {
  const std::function<void()> calls[] = {
      [&] { static_cast<void>(c.state()); },
      [&] { c.connected("token", 0); },
      [&] { c.join("lobby", 0); },
      [&] { c.send("hi", uuid(1), 0); },
      [&] { c.receive(ready_frame); },
      [&] { c.tick(10000); },
      [&] { c.disconnected(); },
      [&] { c.poll(); },
  };
  for (const auto& call : calls) EXPECT_THROW(call(), std::logic_error);
}

TEST(wrapper_lifetime, a_moved_client_keeps_its_callable_and_the_moved_from_one_throws) {
  const recording record;
  ezu::client first(record);
  ASSERT_TRUE(first.connected("token", 0));
  ezu::client second(std::move(first));
  EXPECT_EQ(second.state(), ezu::state::connecting);
  EXPECT_TRUE(second.receive(ready_frame));
  expect_moved_from(first);  // NOLINT(bugprone-use-after-move): the point of the test
  EXPECT_EQ(*record.seen, (names{"state", "send", "state", "ready"}));

  ezu::client queued;
  ASSERT_TRUE(queued.connected("token", 0));
  ezu::client moved_queue(std::move(queued));
  EXPECT_EQ(moved_queue.poll()->name, "state");
  expect_moved_from(queued);  // NOLINT(bugprone-use-after-move)
}

TEST(wrapper_lifetime, destruction_and_move_assignment_release_the_callable) {
  const recording kept;
  const recording dropped;
  {
    ezu::client target(dropped);
    ezu::client source(kept);
    EXPECT_EQ(dropped.seen.use_count(), 2);
    target = std::move(source);
    EXPECT_EQ(dropped.seen.use_count(), 1);
    EXPECT_EQ(kept.seen.use_count(), 2);
    ASSERT_TRUE(target.connected("token", 0));
    target = ezu::client();
    EXPECT_EQ(kept.seen.use_count(), 1);
    EXPECT_FALSE(target.poll().has_value());
  }
  EXPECT_EQ(*kept.seen, (names{"state", "send"}));
  EXPECT_TRUE(dropped.seen->empty());
}

TEST(wrapper_lifetime, takes_move_only_callables) {
  auto count = std::make_unique<int>(0);
  int* const counted = count.get();
  ezu::client c([owned = std::move(count)](std::string_view, std::string_view) { ++*owned; });
  ASSERT_TRUE(c.connected("token", 0));
  EXPECT_EQ(*counted, 2);
}

// The library defers the destroy to the end of the call and delivers nothing
// more; the callable itself must outlive that call too.
TEST(wrapper_lifetime, the_callable_may_destroy_its_client) {
  names seen;
  std::optional<ezu::client> c;
  auto guard = std::make_shared<int>(0);
  c.emplace([&seen, &c, guard](std::string_view name, std::string_view) {
    seen.emplace_back(name);
    if (name == "state") c.reset();
    EXPECT_TRUE(guard);  // reads the callable's own state after the reset
  });
  const std::weak_ptr<int> watch = guard;
  guard.reset();
  c->connected("token", 0);
  EXPECT_FALSE(c.has_value());
  EXPECT_EQ(seen, (names{"state"}));
  EXPECT_TRUE(watch.expired());
}

TEST(wrapper_lifetime, the_callable_may_move_its_client_elsewhere) {
  names seen;
  std::optional<ezu::client> c;
  std::optional<ezu::client> elsewhere;
  c.emplace([&](std::string_view name, std::string_view) {
    seen.emplace_back(name);
    if (name == "state" && c) {
      elsewhere.emplace(std::move(*c));
      c.reset();
    }
  });
  EXPECT_TRUE(c->connected("token", 0));
  ASSERT_TRUE(elsewhere.has_value());
  EXPECT_TRUE(elsewhere->receive(ready_frame));
  EXPECT_EQ(seen, (names{"state", "send", "state", "ready"}));
}

}  // namespace
