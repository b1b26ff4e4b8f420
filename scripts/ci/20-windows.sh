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

# A Wine prefix of its own, with one server kept running for the whole run
# and Wine's services started once: each test then starts in a fraction of a
# second instead of setting Wine up again. Mono and Gecko are of no use to
# console programs and are not installed.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(sed -n 's/^EZU_WINE:[A-Z]*=//p' "$build/CMakeCache.txt")
mkdir -p "$WINEPREFIX"
wineserver --persistent </dev/null >/dev/null 2>&1
trap 'wineserver --kill' EXIT
"$wine" wineboot --init </dev/null >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
