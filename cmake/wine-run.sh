#!/usr/bin/env bash
# wine-run.sh WINE PROGRAM [ARGUMENT...]: the emulator of Windows builds.
#
# Runs PROGRAM under WINE. A run that fails without a single byte of output,
# on stdout or stderr, is a program that never started: every program the
# builds run prints something before it can fail, and Wine itself fails
# silently with WINEDEBUG=-all. Such a run is started once more; a program
# that fails after printing anything, or fails silently twice, fails. Each
# restart is reported on stderr and, when EZU_WINE_RESTARTS names a file,
# appended to it so that the test stage can count and show them.
set -u
wine=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  began=${EPOCHREALTIME/./}
  "$wine" "$@" 2>"$err" | tee "$out"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  note="wine-run: $* exited with status $status after $(((${EPOCHREALTIME/./} - began) / 1000)) ms \
without any output: it did not start; starting it again"
  echo "$note" >&2
  if [ -n "${EZU_WINE_RESTARTS:-}" ]; then echo "$note" >>"$EZU_WINE_RESTARTS"; fi
done
cat "$err" >&2
exit "$status"
