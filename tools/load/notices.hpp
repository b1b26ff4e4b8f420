#pragma once

// A run's notices (errors, lost connections) on stderr: the first twenty are
// printed and the rest left to the summary's counts, so that a run whose
// every client fails does not flood the terminal.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace ezu::load {

class Notices {
 public:
  // `who` names what the index counts: "client" or "session".
  explicit Notices(std::string who) : who_(std::move(who)) {}

  void add(std::size_t index, std::string_view text);

 private:
  std::string who_;
  int printed_ = 0;
};

}  // namespace ezu::load
