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
  # Run as root, a tool told to write to /dev/null can replace the device
  # with a file; every later redirection on the machine then writes to disk.
  if [ ! -c /dev/null ]; then
    echo "== ${stage##*/}: /dev/null is no longer the device: $(stat -c %F /dev/null 2>&1)" >&2
    exit 1
  fi
done
echo "== all stages: $((SECONDS - start)) s"
