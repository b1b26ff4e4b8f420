#!/usr/bin/env bash
# The Unity package tarball: unpacked as Unity unpacks it, every asset (file
# or folder outside the ~ folders Unity skips) has a .meta file with a GUID of
# its own, and the manifest, what is left out and each native library's import
# settings are as Unity needs them; the library's sources for the WebGL player
# compile as Unity's Emscripten compiles a source plug-in (C++17, exceptions
# on, no include path), and the library they make answers as it must.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d "${TMPDIR:-/tmp}/ezu-release-unity.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xzf "$EZU_DIST/com.ezu.chat-$EZU_VERSION.tgz" -C "$work"
cmake -DPACKAGE="$work/package" -P "bindings/csharp/Tests~/CheckUnityPackage.cmake"
/usr/bin/python3 tests/release/unity_contents.py "$work" "$EZU_VERSION"
# The README is the users' page, not the source tree's developer page.
! grep -q ctest "$work/package/README.md" ||
  { echo "com.ezu.chat: README.md is the developer page (it says ctest)"; exit 1; }
webgl=$work/package/Runtime/Plugins/WebGL/ezu_chat
export NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3
for source in "$webgl"/src/*/*.cpp; do
  emcc -std=c++17 -fexceptions -O1 -c "$source" -o "$work/$(basename "$source" .cpp).o"
done
emcc -fexceptions -I"$webgl/include" tests/release/support/webgl_sources.c "$work"/*.o -o "$work/webgl_sources.js"
node --no-experimental-fetch "$work/webgl_sources.js"
