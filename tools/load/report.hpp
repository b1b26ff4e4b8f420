#pragma once

// What a load run prints: one summary line of counts and figures, which
// scripts parse as key=value pairs, and the verdict.
#include "figures.hpp"
#include "tally.hpp"

#include <string>
#include <vector>

namespace ezu::load {

std::string summary_line(const Totals& totals, const Figures& figures);

// Everything that went wrong, one phrase each; empty when the run passed.
std::vector<std::string> problems(const Totals& totals, const std::string& failure);

// "verdict: ok", or "verdict: FAILED (" and the problems ")".
std::string verdict_line(const std::vector<std::string>& problems);

}  // namespace ezu::load
