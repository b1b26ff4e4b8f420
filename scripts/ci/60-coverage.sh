#!/usr/bin/env bash
# Line and branch coverage of src/ by the library's own test suite (the
# network tools and bindings, which add run time but no paths, are left out).
# A report, not a gate: it fails only when the build or the tests fail.
set -euo pipefail
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" gcovr
jobs=$(nproc)
# The thread tests run the library on several threads at once: without atomic
# counter updates a racing increment is lost and gcov can read a branch count
# below zero, which gcovr refuses to parse.
flags="--coverage -fprofile-update=atomic"
cmake -S . -B build/coverage -DCMAKE_BUILD_TYPE=Debug -DEZU_WERROR=ON \
  -DEZU_BUILD_TOOLS=OFF -DEZU_BUILD_SESSION=OFF -DEZU_BUILD_BINDINGS=OFF \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
cmake --build build/coverage -j "$jobs"
find build/coverage -name '*.gcda' -delete
# The figures are printed even when a test fails; the stage fails afterwards.
status=0
ctest --test-dir build/coverage --output-on-failure -j "$jobs" || status=$?
gcovr_args=(--root . --filter 'src/' --exclude-throw-branches --exclude-unreachable-branches)
echo "== lines of src/ not covered"
gcovr "${gcovr_args[@]}" build/coverage
echo "== branches of src/ not taken"
gcovr "${gcovr_args[@]}" --branches build/coverage
# The summary's report goes to a file: gcovr replaces its output file, and as
# root that would replace /dev/null itself with a regular file.
gcovr "${gcovr_args[@]}" --print-summary --output build/coverage/summary.txt build/coverage
exit "$status"
