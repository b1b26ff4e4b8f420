#!/usr/bin/env bash
# Cross-builds the library, the session library and their tests for Windows
# x64 with MinGW-w64 and runs the whole test suite against ezu_chat.dll and
# ezu_chat_session.dll under Wine; the session's end-to-end tests talk to the
# local chat service, which runs natively. EZU_WINDOWS_BUILD names another
# build directory than build/windows.
set -euo pipefail
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" googletest g++-mingw-w64-x86-64-posix wine wine64 \
  libboost-dev python3-websockets python3-pytest
jobs=$(nproc)
build=${EZU_WINDOWS_BUILD:-build/windows}

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEZU_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

# A new Wine prefix for every run. Mono and Gecko are of no use to console
# programs and are not installed.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(sed -n 's/^EZU_WINE:[A-Z]*=//p' "$build/CMakeCache.txt")
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# The prefix is made first, by a Wine session of its own that has ended (and
# saved the registry) before any test starts: the wineboot command returns
# while services it started are still at work on the new prefix.
"$wine" wineboot --init </dev/null >/dev/null 2>&1
wineserver --wait
# Then one server for the whole run, booted once on the finished prefix, so
# that each test starts in a fraction of a second instead of setting Wine up
# again.
wineserver --persistent </dev/null >/dev/null 2>&1
trap 'wineserver --kill' EXIT
"$wine" wineboot </dev/null >/dev/null 2>&1

# Programs that Wine failed to start at all are started again once
# (cmake/wine-run.sh); every such restart is counted and shown here.
export EZU_WINE_RESTARTS="$PWD/$build/wine-restarts.log"
rm -f "$EZU_WINE_RESTARTS"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?
restarts=0
if [ -f "$EZU_WINE_RESTARTS" ]; then
  cat "$EZU_WINE_RESTARTS"
  restarts=$(wc -l <"$EZU_WINE_RESTARTS")
fi
echo "20-windows: $restarts programs restarted after Wine failed to start them"
exit "$status"
