#pragma once

// A replacement of the global operator new that fails on request, and a count
// of the allocations alive, so that a test can make any allocation of a call
// fail and then check that nothing leaked. Single-threaded use only.
#include <cstddef>

namespace injector {

// The nth allocation from now on fails with std::bad_alloc (n counts from 1);
// with persistent, every allocation from the nth on fails.
void arm(std::size_t nth, bool persistent) noexcept;

// Stops failing; returns whether any allocation was made to fail since arm.
bool disarm() noexcept;

// Allocations made and not yet released, through every form of operator new.
long live() noexcept;

// Lets allocations succeed while it exists: the host's own work inside a
// callback is not the library's to fail.
class suspend {
 public:
  suspend() noexcept;
  ~suspend();
  suspend(const suspend&) = delete;
  suspend& operator=(const suspend&) = delete;
};

}  // namespace injector
