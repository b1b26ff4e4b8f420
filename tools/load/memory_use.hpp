#pragma once

// The memory this process holds, as the kernel counts it.
namespace ezu::load {

// VmRSS of /proc/self/status, in KiB; 0 when it cannot be read (not Linux).
long long resident_kb();

// Raises the soft limit of open descriptors to the hard one: every session
// holds a socket. Returns the limit now in force.
long long raise_descriptor_limit();

}  // namespace ezu::load
