#!/usr/bin/env bash
# Runs every test stage under scripts/ci/, in order; stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
for stage in scripts/ci/*.sh; do
  echo "== ${stage##*/}"
  bash "$stage"
done
