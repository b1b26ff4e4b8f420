// The reader of session records (ezu-chat --replay): any bytes, read as a
// record and played against the library. Every event the replay raises must
// be well formed, and the outcome must add up.
#include "client.hpp"
#include "replay.hpp"

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

class CheckingSink final : public ezu::host::EventSink {
 public:
  void on_library_event(const char* name, const char* json) override {
    (void)checked_payload(name, json);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream record(std::string(reinterpret_cast<const char*>(data), size));
  CheckingSink sink;
  std::ostringstream diagnostics;
  const auto outcome = ezu::host::replay(record, sink, diagnostics);
  FUZZ_CHECK(outcome.calls >= 0 && outcome.mismatches >= 0 && outcome.mismatches <= outcome.calls);
  FUZZ_CHECK(outcome.error.empty() || outcome.error.rfind("line ", 0) == 0 ||
             outcome.error == "reading failed");
  return 0;
}
