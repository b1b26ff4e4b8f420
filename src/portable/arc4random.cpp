// Linked into the shared libraries by the portable Linux build alone
// (EZU_PORTABLE_LINUX, cmake/portable_linux.cmake).
//
// libstdc++'s std::random_device refers to glibc's arc4random, which appeared
// in glibc 2.36, whatever source a program asks the device for; the session
// library reads /dev/urandom through it, so this is never called there, yet
// the reference alone would keep the library from loading on older systems.
// This definition, local to the library, answers it with getentropy (glibc
// 2.25), the kernel's random bytes. A failure cannot be reported through
// arc4random, and returning anything but random bytes would be unsafe, so it
// aborts.
#include <sys/random.h>

#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("hidden"))) std::uint32_t arc4random() noexcept {
  std::uint32_t value = 0;
  if (getentropy(&value, sizeof value) != 0) std::abort();
  return value;
}
