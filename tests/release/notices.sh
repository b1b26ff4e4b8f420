#!/usr/bin/env bash
# Every archive and package of the release carries THIRD_PARTY_NOTICES.md
# and, where it holds documentation, CHANGELOG.md, the same as the tree's;
# the changelog's top entry is this version; the Debian packages' copyright
# files are machine-readable and name what is compiled into each.
set -euo pipefail
cd "$(dirname "$0")/../.."
/usr/bin/python3 tests/release/notices.py "$EZU_DIST" "$EZU_VERSION" "$PWD"
