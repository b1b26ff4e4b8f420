// The URL parser (--url, --pair-url): any text, for both scheme families. An
// address it accepts must be safe to put in a request line and a Host
// header, and must read back the same from the text it prints.
#include "url.hpp"

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool has_no_space_or_control(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* schemes : {"ws wss", "http https"}) {
    std::string error;
    const auto url = ezu::host::parse_url(text, schemes, error);
    if (!url) {
      FUZZ_CHECK(!error.empty());
      continue;
    }
    FUZZ_CHECK(!url->host.empty() && !url->port.empty());
    FUZZ_CHECK(!url->target.empty() && url->target.front() == '/');
    FUZZ_CHECK(has_no_space_or_control(url->host_header()));
    FUZZ_CHECK(has_no_space_or_control(url->target));
    std::string again_error;
    const auto again = ezu::host::parse_url(url->text(), schemes, again_error);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->scheme == url->scheme && again->host == url->host &&
               again->port == url->port && again->target == url->target);
    const auto pair = url->with_path("pair");
    FUZZ_CHECK(pair.target.size() >= 5 && pair.target.compare(pair.target.size() - 5, 5, "/pair") == 0);
  }
  return 0;
}
