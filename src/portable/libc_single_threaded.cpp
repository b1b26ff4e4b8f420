// Linked into the shared libraries by the portable Linux build alone
// (EZU_PORTABLE_LINUX, cmake/portable_linux.cmake).
//
// libstdc++, both its headers and the static archive linked in, reads glibc's
// __libc_single_threaded to skip atomic operations (reference counts, locks)
// while the process has a single thread. The variable appeared in glibc 2.32:
// a library that takes it from glibc does not load on older systems. This
// definition, local to the library, answers those references instead. Held
// at 0, "there may be other threads", it makes libstdc++ always use the atomic
// operations: correct with any number of threads, only without the shortcut
// for a single one.
#include <sys/single_threaded.h>

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name libstdc++ refers to.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
