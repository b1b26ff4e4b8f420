// Compiled alone with every warning enabled: each template of the wrapper is
// instantiated here, so that warnings from its bodies show too.
#include <ezu_chat.hpp>

#include <string>
#include <string_view>
#include <utility>

int use_every_part() {
  ezu::client queued;
  ezu::client called([](std::string_view name, std::string_view payload) {
    static_cast<void>(name.size() + payload.size());
  });
  const std::string token = "token";
  bool ok = queued.connected(token, 0) && called.connected("token", 0);
  ok = ok && queued.join("lobby", 0) && queued.send("hi", token, 1) && queued.receive("{}");
  queued.tick(2);
  queued.disconnected();
  called = std::move(queued);
  const auto polled = called.poll();
  const auto body = ezu::pair_body("a", token, "c");
  const auto exchange = ezu::exchange_body("a", "b");
  const auto field = ezu::json_string("{}", "a");
  return ok && polled && body && exchange && field && called.state() == ezu::state::failed ? 1 : 0;
}
