#pragma once

// What a load run prints: one summary line of counts and figures, which
// scripts parse as key=value pairs, and the verdict.
#include "chaos_check.hpp"
#include "figures.hpp"
#include "tally.hpp"

#include <string>
#include <vector>

namespace ezu::load {

std::string summary_line(const Totals& totals, const Figures& figures);

// Everything that went wrong, one phrase each; empty when the run passed.
std::vector<std::string> problems(const Totals& totals, const std::string& failure);

// A chaos run's report: the faults the service injected, the messages and
// their outcomes, and each kind of violation, one line each.
std::vector<std::string> chaos_lines(const ChaosAccount& account, const ServiceRecord& record);

// A chaos run's violations, and why it ended early if it did.
std::vector<std::string> chaos_problems(const ChaosAccount& account, const std::string& failure);

// "verdict: ok", or "verdict: FAILED (" and the problems ")".
// The full run's CPU time per frame received (receipts and copies) against
// the floor's: "floor_cpu_us_per_frame=... cpu_us_per_frame=... ratio=...".
std::string floor_line(const Totals& totals, const Figures& figures, const FloorFigures& floor);

std::string verdict_line(const std::vector<std::string>& problems);

}  // namespace ezu::load
