#pragma once

// A host of ezu::client that records its events in either delivery mode, with
// a reaction a test chooses that runs inside the callable (callback mode): it
// may throw or use the client.
#include "host.hpp"

#include <ezu_chat.hpp>

#include <functional>
#include <string_view>

class wrapped_host {
 public:
  explicit wrapped_host(mode m)
      : client_(m == mode::callback ? ezu::client([this](std::string_view name, std::string_view payload) {
          seen_.emplace_back(name, payload);
          if (react) react(name);
        })
                                    : ezu::client()) {}
  wrapped_host(const wrapped_host&) = delete;
  wrapped_host& operator=(const wrapped_host&) = delete;

  ezu::client& client() { return client_; }

  // Every event raised since the last call, oldest first.
  events take() {
    while (auto polled = client_.poll()) seen_.emplace_back(polled->name, polled->payload);
    events taken;
    taken.swap(seen_);
    return taken;
  }

  // Runs after each event has been recorded, in callback mode.
  std::function<void(std::string_view name)> react;

 private:
  events seen_;
  ezu::client client_;
};

constexpr const char* ready_frame = R"({"chatEncryption":"cloud","type":"ready"})";
constexpr const char* history_frame = R"({"channelId":"lobby","messages":[],"type":"history"})";

inline event auth_sent(const std::string& token) {
  return {"send", R"({"gameToken":")" + token + R"(","type":"auth"})"};
}

inline event message_sent(int n, const std::string& text) {
  return {"send", R"({"channelId":"lobby","clientId":")" + uuid(n) + R"(","text":")" + text +
                      R"(","type":"msg"})"};
}

inline std::string accepted(int n) {
  return R"({"channelId":"lobby","clientId":")" + uuid(n) + R"(","type":"message-accepted"})";
}

// Brings the client to joined in "lobby" at time 0 and drops the events of the way.
inline void join_lobby(wrapped_host& host) {
  ezu::client& c = host.client();
  ASSERT_TRUE(c.connected("token", 0));
  ASSERT_TRUE(c.receive(ready_frame));
  ASSERT_TRUE(c.join("lobby", 0));
  ASSERT_TRUE(c.receive(history_frame));
  ASSERT_EQ(c.state(), ezu::state::joined);
  host.take();
}
