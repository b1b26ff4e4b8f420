#!/usr/bin/env bash
# Builds the library, its tests, examples, network tools and bindings with
# warnings as errors and runs the tests, end-to-end ones included.
set -euo pipefail
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${TOOLS_PACKAGES[@]}" "${BINDINGS_PACKAGES[@]}"
need_dotnet
jobs=$(nproc)
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEZU_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"
