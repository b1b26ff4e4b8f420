// The pairing client's reading of an answer: any status and body, as the
// HTTP client hands them over. What it passes on is the member asked for
// exactly as the library reads it, and what it reports is short and cannot
// drive a terminal.
#include "ezu_chat.hpp"
#include "pairing_answer.hpp"

#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the status; the rest is the body.
  const unsigned status = (unsigned{data[0]} << 8U | data[1]) % 1000U;
  const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  for (const char* key : {"code", "token"}) {
    const auto answer = ezu::host::read_pairing_answer(status, body, key);
    if (status != 200) {
      FUZZ_CHECK(!answer.value);
      FUZZ_CHECK(answer.refusal.rfind("HTTP " + std::to_string(status), 0) == 0);
      FUZZ_CHECK(answer.refusal.size() <= 220);
      for (const char c : answer.refusal) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte >= 0x20 && byte != 0x7f);
      }
      continue;
    }
    FUZZ_CHECK(answer.refusal.empty());
    const ezu::detail::library_string member(ezu_json_string(body.c_str(), key));
    if (answer.value) {
      FUZZ_CHECK(member && *answer.value == member.get() && !answer.value->empty());
    } else {
      FUZZ_CHECK(!member || member.get()[0] == '\0');
    }
  }
  return 0;
}
