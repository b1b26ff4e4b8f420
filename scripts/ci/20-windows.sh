#!/usr/bin/env bash
# Cross-builds the library and its tests for Windows x64 with MinGW-w64 and
# runs the whole test suite against ezu_chat.dll under Wine.
set -euo pipefail
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" googletest g++-mingw-w64-x86-64-posix wine wine64
jobs=$(nproc)
build=build/windows

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEZU_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

# A prefix of its own, started once: every test then finds a running
# wineserver instead of waiting for Wine to set itself up. Mono and Gecko are
# of no use to console programs and are not installed.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(grep -m1 '^EZU_WINE:' "$build/CMakeCache.txt" | cut -d= -f2-)
"$wine" wineboot --init
wineserver --persistent
trap 'wineserver --kill' EXIT
ctest --test-dir "$build" --output-on-failure -j "$jobs"
