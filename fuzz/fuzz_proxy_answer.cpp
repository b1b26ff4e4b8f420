// A proxy's answer to CONNECT, as the host reads it before any WebSocket or
// TLS byte: its verdict costs linear time, and what it reports is short,
// printable and says who refused.
#include "proxy.hpp"

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const std::string refusal = ezu::host::connect_refusal(answer);
  if (!refusal.empty()) {
    FUZZ_CHECK(refusal.rfind("the proxy", 0) == 0);
    FUZZ_CHECK(refusal.size() <= 200);
    for (const char c : refusal) FUZZ_CHECK(c >= 0x20 && c < 0x7f);
  }
  // The same bytes as a proxy's address.
  std::string error;
  const auto proxy = ezu::host::parse_proxy(answer, error);
  FUZZ_CHECK(proxy.has_value() == error.empty());
  return 0;
}
