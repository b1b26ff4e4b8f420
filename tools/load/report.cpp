/*
 * Turns a finished run's counts and figures into the lines and lists of problems that are reported
 * for it. Totals feed summary_line, floor_line and problems, while a ChaosAccount feeds
 * chaos_lines and chaos_problems. Either list of problems can go to verdict_line, which passes a
 * run only when the list is empty. Nothing is kept between calls, and each division is guarded so
 * that a zero divisor prints as 0.0.
 */
#include "report.hpp"

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <utility>

namespace ezu::load {
namespace {

// A run in which nothing was sent has a count of zero, and its cost per message is then given as
// 0.
double per(double amount, std::int64_t count) {
  return count > 0 ? amount / static_cast<double>(count) : 0.0;
}

// CPU time as a percentage of the wall time: 100 is one core kept busy.
double share(double cpu_s, double wall_s) { return wall_s > 0 ? 100.0 * cpu_s / wall_s : 0.0; }

// The same guard as in per(), for a run whose wall time is zero.
double rate(std::int64_t count, double seconds) {
  return seconds > 0 ? static_cast<double>(count) / seconds : 0.0;
}

}  // namespace

std::string summary_line(const Totals& t, const Figures& f) {
  std::ostringstream line;
  // The counts are integers, so the stream's precision leaves them alone. It stays in force until
  // changed: seconds get three decimals, rates and percentages one. With 10000 messages sent in 4
  // s of wall time and 2 s of CPU time, the line says msgs_per_s=2500.0, cpu_us_per_msg=200.0 and
  // cpu_pct=50.0.
  line << "clients=" << t.clients << " messages=" << t.messages << " sent=" << t.sent
       << " refused=" << t.refused << " delivered=" << t.delivered << " rejected=" << t.rejected
       << " unknown=" << t.unknown << " outcomes_missing=" << t.outcomes_missing
       << " outcomes_doubled=" << t.outcomes_doubled << " outcomes_stray=" << t.outcomes_stray
       << " expected=" << t.expected << " received=" << t.received << " lost=" << t.lost
       << " duplicated=" << t.duplicated << " out_of_order=" << t.out_of_order
       << " foreign=" << t.foreign << " errors=" << t.errors
       << " connections_lost=" << t.connections_lost << std::fixed << std::setprecision(3)
       << " join_s=" << f.join_s << " wall_s=" << f.wall_s << std::setprecision(1)
       << " msgs_per_s=" << rate(t.sent, f.wall_s) << " received_per_s=" << rate(t.received, f.wall_s)
       << " cpu_us_per_msg=" << per(f.cpu_s * 1e6, t.sent)
       << " cpu_pct=" << share(f.cpu_s, f.wall_s) << " service_cpu_us_per_msg=";
  // Both service keys appear either way, so a script finds the same keys in every summary line.
  if (f.service_cpu_s) {
    line << per(*f.service_cpu_s * 1e6, t.sent)
         << " service_cpu_pct=" << share(*f.service_cpu_s, f.wall_s);
  } else {
    line << "n/a service_cpu_pct=n/a";
  }
  return line.str();
}

std::string floor_line(const Totals& t, const Figures& f, const FloorFigures& floor) {
  // The frames counted are first copies plus delivered and rejected receipts; duplicates, foreign
  // texts and unknown outcomes are left out. With 900 copies, 90 delivered and 10 rejected, 0.05 s
  // of CPU time is 50 us per frame. A floor of 20 us then gives ratio=2.50.
  const double full = per(f.cpu_s * 1e6, t.received + t.delivered + t.rejected);
  const double least = per(floor.cpu_s * 1e6, floor.frames);
  std::ostringstream line;
  line << std::fixed << std::setprecision(2) << "floor_cpu_us_per_frame=" << least
       << " cpu_us_per_frame=" << full << " ratio=" << (least > 0 ? full / least : 0.0)
       << std::setprecision(3) << " floor_wall_s=" << floor.wall_s << " floor_frames=" << floor.frames;
  return line.str();
}

std::vector<std::string> problems(const Totals& t, const std::string& failure) {
  std::vector<std::string> found;
  if (!failure.empty()) found.push_back(failure);
  // The first entry is derived: a planned message that was neither accepted nor refused was never
  // sent, so 12 planned, 3 sent and 0 refused leave 9. The order here is the order of the phrases
  // in the verdict, after the failure, if any.
  const std::pair<std::int64_t, const char*> counts[] = {
      {t.messages - t.sent - t.refused, "never sent"},
      {t.refused, "refused by ezu_send"},
      {t.rejected, "rejected"},
      {t.unknown, "delivery-unknown"},
      {t.outcomes_missing, "sent without an outcome"},
      {t.outcomes_doubled, "outcomes after the first"},
      {t.outcomes_stray, "outcomes for messages never sent"},
      {t.lost, "copies lost"},
      {t.duplicated, "copies duplicated"},
      {t.out_of_order, "copies out of order"},
      {t.foreign, "messages from outside the run"},
      {t.errors, "errors"},
      {t.connections_lost, "connections lost"},
  };
  // Zero counts are skipped, since one entry is enough to fail the verdict.
  for (const auto& [count, what] : counts)
    if (count > 0) found.push_back(std::string(what) + ": " + std::to_string(count));
  return found;
}

std::vector<std::string> chaos_lines(const ChaosAccount& account, const ServiceRecord& record) {
  std::ostringstream faults;
  std::int64_t injected = 0;
  // The total is printed ahead of the kinds, so they are gathered in a stream of their own first:
  // two restarts and one stall give "injected=3 restart=2 stall=1".
  for (const auto& [kind, count] : record.faults) {
    faults << ' ' << kind << '=' << count;
    injected += count;
  }
  const ChaosCounts& c = account.counts;
  std::ostringstream messages;
  messages << "chaos messages: sent=" << c.sent << " refused=" << c.refused
           << " delivered=" << c.delivered << " rejected=" << c.rejected
           << " unknown=" << c.unknown << " service_accepted=" << c.service_accepted
           << " service_rejected=" << c.service_rejected << " copies_relayed=" << c.copies_relayed
           << " copies_received=" << c.copies_received
           << " connections_lost=" << c.connections_lost;
  std::ostringstream violations;
  violations << "chaos violations:";
  // Violations with a count of zero are printed too, unlike in chaos_problems().
  for (const auto& [name, count] : account.violations.named()) violations << ' ' << name << '=' << count;
  return {"chaos faults: injected=" + std::to_string(injected) + faults.str(), messages.str(),
          violations.str()};
}

std::vector<std::string> chaos_problems(const ChaosAccount& account, const std::string& failure) {
  std::vector<std::string> found;
  if (!failure.empty()) found.push_back(failure);
  for (const auto& [name, count] : account.violations.named())
    if (count > 0) found.push_back(std::string(name) + ": " + std::to_string(count));
  return found;
}

std::string verdict_line(const std::vector<std::string>& problems) {
  if (problems.empty()) return "verdict: ok";
  std::string line = "verdict: FAILED (";
  // The separator goes before each problem but the first, as in "verdict: FAILED (timed out;
  // rejected: 1)".
  for (std::size_t i = 0; i < problems.size(); ++i) line += (i > 0 ? "; " : "") + problems[i];
  return line + ")";
}

}  // namespace ezu::load
