#!/usr/bin/env bash
# Static analysis of the library's and the session library's sources with
# clang-tidy's bugprone and performance checks.
set -euo pipefail
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TOOLS_PACKAGES[@]}" clang-tidy
cmake -S . -B build/tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DEZU_BUILD_TESTS=OFF \
  -DEZU_BUILD_EXAMPLES=OFF -DEZU_BUILD_TOOLS=OFF -DEZU_BUILD_BINDINGS=OFF >/dev/null
sources=(src/*/*.cpp session/src/*.cpp)
# One clang-tidy per core: the two files on Boost.Beast take a minute each.
if printf '%s\n' "${sources[@]}" |
     xargs -P "$(nproc)" -n 4 clang-tidy -p build/tidy --quiet >build/tidy/report.txt 2>&1; then
  echo "clang-tidy: ${#sources[@]} passed, 0 failed"
else
  grep -v "warnings generated" build/tidy/report.txt
  echo "clang-tidy: findings above"
  exit 1
fi
