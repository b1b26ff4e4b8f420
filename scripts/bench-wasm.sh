#!/usr/bin/env bash
# Compares ezu_receive in WebAssembly, through the JavaScript binding built
# as the npm package's ezu-chat/wasm-exceptions entry (-fwasm-exceptions,
# linked at -O3), with the native call, in alternating bursts: see
# scripts/bench-wasm.mjs. Builds the native benchmark (scripts/bench.sh) and
# the module (build/bench-wasm), then prints a line per pair and the median
# ratios. An argument sets the number of pairs (default 12, at least 10).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" emscripten
command -v node >/dev/null || { echo "bench-wasm: Node.js is required" >&2; exit 1; }
scripts/bench.sh --build-only
# Emscripten's tools run on Debian's Python and Node.js modules.
export NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3
emcmake cmake -S . -B build/bench-wasm -DCMAKE_BUILD_TYPE=Release -DEZU_WERROR=ON \
  -DEZU_WASM_EXCEPTIONS=ON -DEZU_BUILD_BINDINGS=ON -DEZU_BUILD_TESTS=OFF \
  -DEZU_BUILD_EXAMPLES=OFF -DEZU_BUILD_TOOLS=OFF >/dev/null
cmake --build build/bench-wasm -j "$(nproc)" --target ezu_chat_js >/dev/null
node scripts/bench-wasm.mjs build/bench/bench/ezu_bench build/bench-wasm/bindings/js "$@"
