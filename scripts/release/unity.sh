#!/usr/bin/env bash
# The Unity package com.ezu.chat-VERSION.tgz ("Add package from tarball"):
# the C# binding with the native libraries of the Windows and Linux x86-64
# players and Editors, and the library's sources for the WebGL player.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/release/lib/reproducible.sh
/usr/bin/python3 scripts/release/unity_package.py "$PWD" "$EZU_STAGE" "$EZU_WORK" "$EZU_VERSION"
reproducible_tar_gz "$EZU_WORK" package "$EZU_DIST/com.ezu.chat-$EZU_VERSION.tgz"
echo "com.ezu.chat-$EZU_VERSION.tgz"
