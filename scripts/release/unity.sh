#!/usr/bin/env bash
# The Unity package com.ezu.chat-VERSION.tgz ("Add package from tarball"):
# the C# binding with the native libraries of the Windows and Linux x86-64
# players and Editors and the WebGL static archive.
set -euo pipefail
cd "$(dirname "$0")/../.."
/usr/bin/python3 scripts/release/unity_package.py "$PWD" "$EZU_STAGE" "$EZU_WORK" "$EZU_DIST" "$EZU_VERSION"
