#pragma once

// What a host does to a client and what it expects back, shared by the suites
// that drive a client through its exported calls.
#include "recorder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

constexpr int disconnected = 0;
constexpr int connecting = 1;
constexpr int ready = 2;
constexpr int joining = 3;
constexpr int joined = 4;
constexpr int failed = 5;

// A well-formed message id whose last digits are n, so that ids sort by n.
inline std::string uuid(int n) {
  char id[37];
  std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", n);
  return id;
}

inline event state_event(int state) {
  return {"state", "{\"state\":" + std::to_string(state) + "}"};
}

inline event error_event(const std::string& reason) {
  return {"error", R"({"error":")" + reason + "\"}"};
}

inline event unknown(const std::string& id) {
  return {"delivery-unknown",
          R"({"clientId":")" + id + R"(","error":"Delivery is unknown. Check chat before retrying."})"};
}

inline event unknown(int n) { return unknown(uuid(n)); }

// What ezu_disconnected reports for these pending ids, given in ascending order.
inline events teardown(const std::vector<std::string>& ids) {
  events expected;
  for (const auto& id : ids) expected.push_back(unknown(id));
  expected.push_back(state_event(disconnected));
  expected.push_back({"disconnected", "{}"});
  return expected;
}

inline events teardown(std::initializer_list<int> ns) {
  std::vector<std::string> ids;
  for (const int n : ns) ids.push_back(uuid(n));
  return teardown(ids);
}

// Brings a fresh client to `state` at time `now` through the calls a host
// makes; joining and joined concern the channel "lobby". Its events are left
// where they are (queued or already delivered).
inline void walk_to(ezu_client* client, int state, std::int64_t now = 0) {
  if (state != disconnected) {
    ASSERT_EQ(ezu_connected(client, "token", now), 1);
  }
  // A ready frame without cloud chat fails the connection; the state check
  // below is what tells that it did.
  if (state == failed) ezu_receive(client, R"({"type":"ready"})");
  if (state >= ready && state <= joined) {
    ASSERT_EQ(ezu_receive(client, R"({"chatEncryption":"cloud","type":"ready"})"), 1);
  }
  if (state >= joining && state <= joined) {
    ASSERT_EQ(ezu_join(client, "lobby", now), 1);
  }
  if (state == joined) {
    ASSERT_EQ(ezu_receive(client, R"({"channelId":"lobby","messages":[],"type":"history"})"), 1);
  }
  ASSERT_EQ(ezu_state(client), state);
}

// As walk_to, with the events of the way there dropped.
inline void reach(recorder& r, int state, std::int64_t now = 0) {
  ASSERT_NO_FATAL_FAILURE(walk_to(r.client(), state, now));
  r.take();
}

// A callback-mode client whose events are recorded, with a reaction a test
// chooses that runs inside the callback: it may throw, destroy the client or
// call back into it.
class callback_host {
 public:
  callback_host() : client_(ezu_create(&callback_host::on_event, this)) {}
  callback_host(const callback_host&) = delete;
  callback_host& operator=(const callback_host&) = delete;
  ~callback_host() {
    if (!released_) ezu_destroy(client_);
  }

  ezu_client* client() const { return client_; }
  const events& seen() const { return seen_; }
  void forget() { seen_.clear(); }

  events take() {
    events taken;
    taken.swap(seen_);
    return taken;
  }

  // Runs after each event has been recorded.
  std::function<void(const std::string& name, const std::string& json)> react;

  // The test destroyed the client itself (possibly from inside the callback).
  void released() { released_ = true; }
  bool is_released() const { return released_; }

 private:
  static void on_event(void* self, const char* name, const char* json) {
    auto& h = *static_cast<callback_host*>(self);
    h.seen_.emplace_back(name, json);
    if (h.react) h.react(name, json);
  }

  ezu_client* client_;
  events seen_;
  bool released_ = false;
};
