#!/usr/bin/env bash
# The C# binding's per-call benchmarks (BenchmarkDotNet, bindings/csharp/DotNet~/Bench):
# time and managed bytes per call, each against a direct P/Invoke of the same C function.
# Extra arguments go to BenchmarkDotNet (default: every benchmark, short job).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}"
need_dotnet
build=build/bench-csharp
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DEZU_BUILD_TESTS=OFF -DEZU_BUILD_EXAMPLES=OFF \
  -DEZU_BUILD_TOOLS=OFF -DEZU_BUILD_SESSION=OFF -DEZU_BUILD_BINDINGS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ezu_chat
dotnet build bindings/csharp/DotNet~/Bench --configuration Release --nologo \
  --artifacts-path "$build/dotnet" >"$build/dotnet-build.log" || { cat "$build/dotnet-build.log" >&2; exit 1; }
[ $# -gt 0 ] || set -- --filter '*' --job short
LD_LIBRARY_PATH="$PWD/$build" dotnet "$build/dotnet/bin/Ezu.Chat.Benchmarks/release/Ezu.Chat.Benchmarks.dll" \
  --inProcess --artifacts "$build/results" "$@"
