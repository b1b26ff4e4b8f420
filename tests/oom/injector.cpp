/*
 * Every form of operator new below ends in allocate, which asks should_fail before it reaches
 * malloc, and every delete ends in release. Plain globals carry the settings of arm and the live
 * count, without any locking.
 */
#include "injector.hpp"

#include <cstdlib>
#include <new>

namespace {

bool armed = false;
bool persistent_failure = false;
bool fired = false;
std::size_t countdown = 0;
// A counter and not a flag, so nested suspend objects work.
int suspensions = 0;
long live_allocations = 0;

bool should_fail() noexcept {
  if (!armed || suspensions > 0) return false;
  // After arm(3) the countdown goes 3, 2, 1 and the third allocation fails. Suspended allocations
  // do not count.
  if (countdown > 1) {
    --countdown;
    return false;
  }
  fired = true;
  // The countdown is not reset, so if this stays true every later allocation fails too.
  armed = persistent_failure;
  return true;
}

void* allocate(std::size_t size) {
  if (should_fail()) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhausted memory.
  if (size == 0) size = 1;
  void* memory = std::malloc(size);
  if (memory == nullptr) throw std::bad_alloc();
  ++live_allocations;
  return memory;
}

void release(void* memory) noexcept {
  if (memory == nullptr) return;
  --live_allocations;
  std::free(memory);
}

}  // namespace

namespace injector {

void arm(std::size_t nth, bool persistent) noexcept {
  countdown = nth;
  persistent_failure = persistent;
  fired = false;
  armed = true;
}

bool disarm() noexcept {
  armed = false;
  return fired;
}

long live() noexcept { return live_allocations; }

suspend::suspend() noexcept { ++suspensions; }
suspend::~suspend() { --suspensions; }

}  // namespace injector

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
