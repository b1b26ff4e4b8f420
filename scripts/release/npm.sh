#!/usr/bin/env bash
# The npm package ezu-chat-VERSION.tgz: the JavaScript binding with the
# library compiled to WebAssembly, twice: with Emscripten's JavaScript-based
# exception handling (the package's main entry, for every browser) and with
# WebAssembly's own (the entry ezu-chat/wasm-exceptions, for newer engines).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/deps.sh
. scripts/release/lib/reproducible.sh
need_packages "${BUILD_PACKAGES[@]}" emscripten
command -v node >/dev/null || { echo "npm: Node.js is required" >&2; exit 1; }
# Emscripten's tools run on Debian's Python and Node.js modules.
export NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3

# Builds the JavaScript module of one variant; neither tree's path is
# recorded in what is built.
build_variant() {
  local build=$EZU_WORK/$1
  shift
  local flags="-ffile-prefix-map=$root/= -ffile-prefix-map=$EZU_WORK/="
  emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DEZU_WERROR=ON \
    -DEZU_BUILD_TESTS=OFF -DEZU_BUILD_EXAMPLES=OFF -DEZU_BUILD_TOOLS=OFF -DEZU_BUILD_BINDINGS=ON \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "$@"
  cmake --build "$build" -j "$(nproc)" --target ezu_chat_js
}
build_variant default >"$EZU_WORK/default.log" 2>&1 &
default=$!
build_variant wasm-exceptions -DEZU_WASM_EXCEPTIONS=ON >"$EZU_WORK/wasm-exceptions.log" 2>&1 &
wasm_exceptions=$!
failed=0
wait "$default" || { tail -n 40 "$EZU_WORK/default.log" >&2; failed=1; }
wait "$wasm_exceptions" || { tail -n 40 "$EZU_WORK/wasm-exceptions.log" >&2; failed=1; }
[ "$failed" -eq 0 ] || { echo "npm: building the WebAssembly module failed" >&2; exit 1; }

declared=$(node -p 'require("./bindings/js/package.json").version')
if [ "$declared" != "$EZU_VERSION" ]; then
  echo "npm: bindings/js/package.json says version $declared, the release is $EZU_VERSION" >&2
  exit 1
fi
package=$EZU_WORK/package
mkdir -p "$package/wasm-exceptions"
cp bindings/js/package.json bindings/js/README.md bindings/js/ezu.d.ts LICENSE THIRD_PARTY_NOTICES.md \
  CHANGELOG.md "$package/"
for file in ezu.mjs ezu_chat.mjs ezu_chat.wasm; do
  cp "$EZU_WORK/default/bindings/js/$file" "$package/"
  cp "$EZU_WORK/wasm-exceptions/bindings/js/$file" "$package/wasm-exceptions/"
done
reproducible_tar_gz "$EZU_WORK" package "$EZU_DIST/ezu-chat-$EZU_VERSION.tgz"
echo "ezu-chat-$EZU_VERSION.tgz"
