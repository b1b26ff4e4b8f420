#!/usr/bin/env bash
# The Python binding's wheels, one per platform with its native library
# inside (ezu_chat-VERSION-py3-none-PLATFORM.whl), and its sdist
# (ezu_chat-VERSION.tar.gz), pure Python, for platforms without a wheel: it
# loads the library installed on the system.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/release/lib/reproducible.sh
/usr/bin/python3 scripts/release/python_packages.py "$PWD" "$EZU_STAGE" "$EZU_WORK" "$EZU_DIST" "$EZU_VERSION"
reproducible_tar_gz "$EZU_WORK" "ezu_chat-$EZU_VERSION" "$EZU_DIST/ezu_chat-$EZU_VERSION.tar.gz"
echo "ezu_chat-$EZU_VERSION.tar.gz"
