// ezu_pair_body and ezu_exchange_body on strings split from the input: a body
// must read back as exactly its arguments, and null must mean that one of them
// is not well-formed UTF-8.

#include "fuzz_support.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// Some argument slots are null, which counts as the empty string.
std::optional<std::string> argument(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange(0, 7) == 0) return std::nullopt;
  return std::string(input.ConsumeRandomLengthString().c_str());
}

const char* pointer(const std::optional<std::string>& value) {
  return value ? value->c_str() : nullptr;
}

template <std::size_t N>
void check_body(char* body, const std::array<const char*, N>& keys,
                const std::array<std::optional<std::string>, N>& values) {
  bool all_well_formed = true;
  for (const auto& value : values) all_well_formed = all_well_formed && is_well_formed_utf8(value.value_or(""));
  FUZZ_CHECK((body != nullptr) == all_well_formed);
  if (body == nullptr) return;

  const nlohmann::json object = nlohmann::json::parse(body, nullptr, false, false);
  FUZZ_CHECK(object.is_object() && object.size() == N);
  nlohmann::json expected = nlohmann::json::object();
  for (std::size_t i = 0; i < N; ++i) {
    const auto member = object.find(keys[i]);
    FUZZ_CHECK(member != object.end() && member->is_string());
    FUZZ_CHECK(*member == values[i].value_or(""));
    expected[keys[i]] = values[i].value_or("");
  }
  FUZZ_CHECK(expected.dump(-1, ' ', false) == body);
  ezu_string_free(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::array<std::optional<std::string>, 3> pair{argument(input), argument(input),
                                                       argument(input)};
  check_body<3>(ezu_pair_body(pointer(pair[0]), pointer(pair[1]), pointer(pair[2])),
                {"challenge", "channelId", "name"}, pair);
  const std::array<std::optional<std::string>, 2> exchange{argument(input), argument(input)};
  check_body<2>(ezu_exchange_body(pointer(exchange[0]), pointer(exchange[1])),
                {"code", "verifier"}, exchange);
  return 0;
}
