#!/usr/bin/env bash
# Cross-builds the library and its tests for Linux on 64-bit Arm (where char
# is unsigned) and runs the whole test suite under qemu-user.
set -euo pipefail
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${ARM64_PACKAGES[@]}"
jobs=$(nproc)
build=build/arm64

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEZU_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
