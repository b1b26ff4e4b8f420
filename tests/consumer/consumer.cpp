// A minimal C++ host built against the installed library through ezu_chat.hpp:
// an event polled, an event delivered to a callable that throws, and the
// exception caught back here, where it was thrown, rather than in the library.
#include <ezu_chat.hpp>

#include <cstdio>
#include <stdexcept>
#include <string_view>

int main() {
  ezu::client queued;
  bool ok = queued.connected("token", 0);
  const auto polled = queued.poll();
  ok = ok && polled && polled->name == "state" && polled->payload == R"({"state":1})";

  int delivered = 0;
  ezu::client called([&delivered](std::string_view, std::string_view) {
    ++delivered;
    throw std::runtime_error("from the callable");
  });
  try {
    called.connected("token", 0);
    ok = false;
  } catch (const std::runtime_error&) {
    ok = ok && delivered == 2 && called.state() == ezu::state::connecting;
  }

  ok = ok && ezu::json_string(R"({"a":"b"})", "a") == "b";
  std::puts(ok ? "consumer++: ok" : "consumer++: FAILED");
  return ok ? 0 : 1;
}
