#!/usr/bin/env bash
# Cross-builds the library, the session library and their tests for Linux on
# 64-bit Arm (where char is unsigned) and runs the whole test suite under
# qemu-user; the session library's end-to-end tests run its programs under
# qemu against the local chat service, which runs natively.
set -euo pipefail
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TOOLS_PACKAGES[@]}" "${ARM64_PACKAGES[@]}"
jobs=$(nproc)
build=build/arm64
stage_target_packages arm64 build/arm64-packages libssl-dev libssl3

# Optimized as released, without debug information: with it the session
# library's files on Boost.Beast take half as long again to compile and twice
# the memory.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DEZU_WERROR=ON \
  -DEZU_TARGET_PACKAGES="$PWD/build/arm64-packages" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
