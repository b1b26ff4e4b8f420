#!/usr/bin/env bash
# Runs the demo as a newcomer would: in a fresh clone of the commit under
# test, with nothing built. Fails when the demo fails or when its output lacks
# the conversation, the service dropping every connection, the clients
# reconnecting and rejoining, and the in-process example.
set -euo pipefail
cd "$(dirname "$0")/../.."
commit=$(git rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone --quiet --no-checkout . "$work/clone"
git -C "$work/clone" checkout --quiet --detach "$commit"
echo "demo of $commit in a fresh clone"
status=0
(cd "$work/clone" && ./scripts/demo.sh) >"$work/demo.out" 2>&1 || status=$?
cat "$work/demo.out"

# Each line the demo must have printed, as a fixed string.
expected=(
  "Kai's tty | [lobby] Rin: gg! rematch?"
  "Rin's tty | [lobby] Kai: sure, same map"
  "service   | ok drop-all"
  "Rin's tty | reconnecting in"
  "Kai's tty | reconnecting in"
  "Rin's tty | [lobby] Kai: lag spike, sorry - still on?"
  "Kai's tty | [lobby] Rin: yep, starting"
  "Rin's tty | [lobby] Kai left"
  "the player quits: close the connection"
)
passed=0
failed=0
if [ "$status" -eq 0 ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "05-demo: the demo failed with exit status $status" >&2
fi
for line in "${expected[@]}"; do
  if grep -qF -- "$line" "$work/demo.out"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "05-demo: missing from the demo's output: $line" >&2
  fi
done
# Both players joined the lobby twice: once at the start, once after the drop.
for player in "Rin's tty" "Kai's tty"; do
  if [ "$(grep -cF -- "$player | [lobby] joined" "$work/demo.out")" -ge 2 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "05-demo: $player did not rejoin the lobby after the drop" >&2
  fi
done
echo "05-demo: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
