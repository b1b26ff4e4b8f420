#!/usr/bin/env bash
# Runs every test stage under scripts/ci/, in order; stops at the first failure.
# Prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
for stage in scripts/ci/*.sh; do
  echo "== ${stage##*/}"
  began=$SECONDS
  bash "$stage"
  echo "== ${stage##*/}: $((SECONDS - began)) s"
done
echo "== all stages: $((SECONDS - start)) s"
