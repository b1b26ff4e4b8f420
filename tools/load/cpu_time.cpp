/*
 * Adds user and system time into one microsecond figure, from getrusage for this process and from
 * the kernel's stat text for another. Failure reads as zero for the former and as no value for the
 * latter.
 */
#include "cpu_time.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace ezu::load {
namespace {

std::chrono::microseconds duration(const timeval& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

}  // namespace

std::chrono::microseconds own_cpu_time() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return {};
  return duration(usage.ru_utime) + duration(usage.ru_stime);
}

std::optional<std::chrono::microseconds> process_cpu_time(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name, in parentheses, may hold spaces: the fields are
  // counted from after its closing parenthesis, where the third field starts.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string skipped;
  // Skips fields 3 to 13, which leaves the stream at 14 and 15, the user and system ticks.
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long long user_ticks = 0;
  long long system_ticks = 0;
  fields >> user_ticks >> system_ticks;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (!fields || ticks_per_second <= 0) return std::nullopt;
  // Multiplying first keeps fractions of a second: 250 ticks at 100 per second give 2500000.
  return std::chrono::microseconds((user_ticks + system_ticks) * 1000000 / ticks_per_second);
}

}  // namespace ezu::load
