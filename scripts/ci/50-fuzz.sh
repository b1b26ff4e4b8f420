#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang and runs each for a
# bounded time on a scratch copy of its seed corpus; any crash, leak, time-out
# or out-of-memory is a failure. FUZZ_SECONDS sets the time per target.
set -uo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" >/dev/null || exit 1

# Per target: the longest input and the per-input time-out in wall-clock
# seconds. The costliest 1 MiB frame (many small containers) takes about one
# second of CPU under the sanitizers, and one session input may handle nine
# 1 MiB frames; the time-outs leave room for a busy machine, while an input
# whose cost grows superlinearly with its size takes minutes or hours.
# The host's parsers: a record replays each line against the library (a line
# of a 64 KiB input is far from a 1 MiB frame); a pairing answer's body is read
# up to 1 MiB, twice; a proxy's answer is read up to 16 KiB.
declare -A max_len=([fuzz_session]=4096 [fuzz_receive]=1100000 [fuzz_json_string]=1100000 [fuzz_bodies]=4096
                    [fuzz_replay]=65536 [fuzz_url]=4096 [fuzz_pairing_answer]=1048578
                    [fuzz_proxy_answer]=16384)
declare -A timeout=([fuzz_session]=60 [fuzz_receive]=25 [fuzz_json_string]=25 [fuzz_bodies]=25
                    [fuzz_replay]=25 [fuzz_url]=25 [fuzz_pairing_answer]=25 [fuzz_proxy_answer]=25)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
for target in fuzz_session fuzz_receive fuzz_json_string fuzz_bodies fuzz_replay fuzz_url \
              fuzz_pairing_answer fuzz_proxy_answer; do
  corpus="$work/$target"
  cp -r "fuzz/corpus/$target" "$corpus"
  log="$work/$target.log"
  if "$build/$target" "$corpus" -dict=fuzz/ezu.dict -max_total_time="$seconds" \
      -max_len="${max_len[$target]}" -timeout="${timeout[$target]}" -rss_limit_mb=2560 \
      -artifact_prefix="$work/$target-" -print_final_stats=1 >"$log" 2>&1; then
    passed=$((passed + 1))
    verdict=passed
  else
    failed=$((failed + 1))
    verdict=FAILED
    grep -E 'ERROR|violated|SUMMARY|Test unit written' "$log" >&2
    mkdir -p "$build/findings" && cp "$work/$target"-* "$build/findings/" 2>/dev/null
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$target: $verdict, ${runs:-0} executions, corpus $(ls "$corpus" | wc -l) inputs"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
