#!/usr/bin/env bash
# Runs the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the terminal client's and the session library's end-to-end tests included,
# then under ThreadSanitizer the thread test, the session library's
# end-to-end tests and the load driver's bounded runs, where the game's thread
# and the network's meet (the driver polls and sends to every session from its
# own thread). Any report fails the stage. The bindings are left out: an
# instrumented library loads into Mono or Python only with the sanitizer's
# runtime preloaded, which tests the interpreter more than the binding.
set -euo pipefail
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${TOOLS_PACKAGES[@]}"
jobs=$(nproc)

# Both builds take -O1 with line tables only: the session library's network
# code on Boost.Beast builds in a fraction of the time that -O2 -g takes, and
# reports still name the lines.
optimize=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1")

asan_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build/asan "${optimize[@]}" -DEZU_WERROR=ON -DEZU_BUILD_BINDINGS=OFF \
  -DCMAKE_C_FLAGS="$asan_flags" -DCMAKE_CXX_FLAGS="$asan_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$asan_flags" -DCMAKE_SHARED_LINKER_FLAGS="$asan_flags" >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

tsan_flags="-fsanitize=thread -fno-omit-frame-pointer"
# GCC warns that TSan does not model the fences of Boost.Asio's handlers; the
# scheduler's own locks order what they guard.
tsan_cxx_flags="$tsan_flags -Wno-tsan"
cmake -S . -B build/tsan "${optimize[@]}" -DEZU_WERROR=ON -DEZU_BUILD_BINDINGS=OFF \
  -DCMAKE_C_FLAGS="$tsan_flags" -DCMAKE_CXX_FLAGS="$tsan_cxx_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$tsan_flags" -DCMAKE_SHARED_LINKER_FLAGS="$tsan_flags" >/dev/null
cmake --build build/tsan -j "$jobs" --target ezu_thread_tests ezu_session_driver ezu-load
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure \
  -R '^(threads\.|session\.test_session$|load\.test_load$)'
