#pragma once

// Records a client's events, from its callback or by draining its queue, so
// that tests compare them with the expected (name, payload) pairs.
#include "ezu_chat.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using event = std::pair<std::string, std::string>;
using events = std::vector<event>;

enum class mode { callback, queue };

inline const char* to_string(mode m) { return m == mode::callback ? "callback" : "queue"; }

struct mode_name {
  std::string operator()(const ::testing::TestParamInfo<mode>& param) const {
    return to_string(param.param);
  }
};

// Runs a parameterised suite once per delivery mode.
#define EZU_IN_BOTH_MODES(suite) \
  INSTANTIATE_TEST_SUITE_P(modes, suite, ::testing::Values(mode::callback, mode::queue), mode_name{})

class recorder {
 public:
  explicit recorder(mode m) : mode_(m) {
    client_ = m == mode::callback ? ezu_create(&recorder::on_event, this) : ezu_create(nullptr, nullptr);
  }
  recorder(const recorder&) = delete;
  recorder& operator=(const recorder&) = delete;
  ~recorder() { ezu_destroy(client_); }

  ezu_client* client() const { return client_; }
  int state() const { return ezu_state(client_); }

  // Every event raised since the last call, oldest first.
  events take() {
    if (mode_ == mode::queue) drain();
    events taken;
    taken.swap(seen_);
    return taken;
  }

 private:
  static void on_event(void* self, const char* name, const char* json) {
    static_cast<recorder*>(self)->seen_.emplace_back(name, json);
  }

  void drain() {
    char* name = nullptr;
    char* json = nullptr;
    while (ezu_poll_event(client_, &name, &json) == 1) {
      seen_.emplace_back(name, json);
      ezu_string_free(name);
      ezu_string_free(json);
    }
  }

  mode mode_;
  ezu_client* client_ = nullptr;
  events seen_;
};
