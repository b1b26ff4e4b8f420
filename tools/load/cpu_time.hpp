#pragma once

// CPU time (user and system) spent by this process, all its threads, and by
// another process on this machine.
#include <chrono>
#include <optional>

namespace ezu::load {

std::chrono::microseconds own_cpu_time();

// Read from /proc (Linux); nothing when the process cannot be looked at.
std::optional<std::chrono::microseconds> process_cpu_time(int pid);

}  // namespace ezu::load
