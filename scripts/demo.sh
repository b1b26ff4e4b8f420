#!/usr/bin/env bash
# Builds the library and runs the example host.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DEZU_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo --target ezu_demo -j "$(nproc)" >/dev/null
./build/demo/examples/ezu_demo
