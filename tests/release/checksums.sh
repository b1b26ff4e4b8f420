#!/usr/bin/env bash
# Checks dist/SHA256SUMS: it lists every other file of dist/, once, and each
# checksum matches.
set -euo pipefail
cd "$EZU_DIST"
diff <(find . -type f ! -name SHA256SUMS -printf '%P\n' | sort) \
  <(sed 's/^[0-9a-f]\{64\}  //' SHA256SUMS | sort) ||
  { echo "SHA256SUMS does not list exactly the files of dist/ (< unlisted, > listed but absent)"; exit 1; }
sha256sum --check --strict SHA256SUMS
