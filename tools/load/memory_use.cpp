/*
 * Reads the process's resident size from procfs and lifts its open-descriptor limit; the two
 * functions share no state.
 */
#include "memory_use.hpp"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace ezu::load {

long long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long long kb = 0;
      status >> kb;
      return kb;
    }
    // Skips the rest of a line, so that the next read lands on a key.
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

long long raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // If this fails, `limit` keeps the old soft value, which is then returned.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<long long>(limit.rlim_cur);
}

}  // namespace ezu::load
