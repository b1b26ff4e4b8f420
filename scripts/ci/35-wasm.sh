#!/usr/bin/env bash
# Builds the library for WebAssembly with Debian's Emscripten and runs, under
# Node.js, the whole test suite compiled to WebAssembly and the tests of the
# JavaScript binding; then the browser chat page, in Debian's Chromium, chats
# with a native ezu-chat through the local chat service.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TOOLS_PACKAGES[@]}" "${WASM_PACKAGES[@]}"
jobs=$(nproc)
node=$(command -v node) || { echo "35-wasm: Node.js is required" >&2; exit 1; }

# Emscripten's JavaScript optimizer loads Debian's Node.js modules, and its
# tools run on Debian's Python.
export NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3

# The terminal client the browser page chats with, built for this machine:
# the one of the Linux stage's build when there is one (a whole test run has
# just built it), otherwise an unoptimized one of its own, which builds in
# about half the time.
if [ -f build/test/CMakeCache.txt ]; then
  cmake --build build/test -j "$jobs" --target ezu-chat
  native_chat=$PWD/build/test/tools/chat/ezu-chat
else
  cmake -S . -B build/wasm-host -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 \
    -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DEZU_WERROR=ON \
    -DEZU_BUILD_TESTS=OFF -DEZU_BUILD_EXAMPLES=OFF -DEZU_BUILD_BINDINGS=OFF >/dev/null
  cmake --build build/wasm-host -j "$jobs" --target ezu-chat
  native_chat=$PWD/build/wasm-host/tools/chat/ezu-chat
fi

# playwright-core at the version that package-lock.json pins.
pinned=$(sed -n 's/.*"playwright-core": "\(.*\)".*/\1/p' tests/browser/package.json)
installed=tests/browser/node_modules/playwright-core/package.json
if ! grep -q "\"version\": \"$pinned\"" "$installed" 2>/dev/null; then
  npm ci --prefix tests/browser --no-audit --no-fund >/dev/null
fi

# emcmake would have the tests run by Node.js with an option that Node.js 20
# refuses; and Node.js 20's fetch cannot load a .wasm file in Emscripten
# 3.1.6's loader, so the tests run without it.
emcmake cmake -S . -B build/wasm -DCMAKE_BUILD_TYPE=Release -DEZU_WERROR=ON \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$node;--no-experimental-fetch" \
  -DEZU_NATIVE_CHAT="$native_chat" >/dev/null
cmake --build build/wasm -j "$jobs"
ctest --test-dir build/wasm --output-on-failure -j "$jobs"
