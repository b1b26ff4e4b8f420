#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; the run ends with a table of
# medians and the ratios of each target. Extra arguments go to the benchmark
# (for example --benchmark_filter=receive); --build-only as the only argument
# builds build/bench/bench/ezu_bench and runs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DEZU_BUILD_BENCH=ON \
  -DEZU_BUILD_TESTS=OFF -DEZU_BUILD_EXAMPLES=OFF -DEZU_WERROR=ON >/dev/null
cmake --build build/bench -j "$(nproc)" --target ezu_bench
[ "${1:-}" != --build-only ] || exit 0
# Repetitions in random order keep a busy machine from favouring whichever
# benchmark happens to run in a quiet moment; the summary uses the medians.
./build/bench/bench/ezu_bench --benchmark_repetitions=5 --benchmark_min_time=0.2 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"
