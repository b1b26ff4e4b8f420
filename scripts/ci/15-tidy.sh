#!/usr/bin/env bash
# Static analysis with clang-tidy's bugprone and performance checks: the
# library's and the session library's sources as the Linux build compiles
# them, and the session library's sources as the Windows build compiles them
# (MinGW-w64), where the WinHTTP transport, the crypt32 and BCrypt digests,
# the _WIN32 paths of shared files and Boost.Asio's I/O completion ports are.
set -euo pipefail
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TOOLS_PACKAGES[@]}" g++-mingw-w64-x86-64-posix clang-tidy
options=(-DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DEZU_BUILD_TESTS=OFF -DEZU_BUILD_EXAMPLES=OFF
  -DEZU_BUILD_TOOLS=OFF -DEZU_BUILD_BINDINGS=OFF)
# Configuring alone writes the compile commands and the files the Windows
# build generates (the directory that holds Boost's headers): nothing is built.
cmake -S . -B build/tidy "${options[@]}" >/dev/null
cmake -S . -B build/tidy-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  "${options[@]}" >/dev/null
windows=build/tidy-windows/compile_commands.json
# A g++ option of the DLL build that clang does not know, dropped for
# clang-tidy only.
sed -i 's/ -fno-keep-inline-dllexport//' "$windows"

# clang-tidy parses the Windows files for the Windows target. Clang 14 does
# not recognise Debian's MinGW-w64 GCC directory (its version is named
# 12-posix), so it is given the cross compiler's own libstdc++ header
# directories, and MinGW-w64's C library as its system root.
cross=$(sed -n 's/^ *"command": "\([^ ]*\) .*/\1/p' "$windows" | head -n 1)
windows_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=--sysroot=/usr/x86_64-w64-mingw32)
while read -r dir; do
  windows_args+=(--extra-arg=-isystem"$dir")
done < <("$cross" -x c++ -E -v - </dev/null 2>&1 | sed -n 's|^ \(/.*/include/c++.*\)$|\1|p')
export EZU_TIDY_WINDOWS_ARGS="${windows_args[*]}"

# One file per clang-tidy, one clang-tidy per core; each prints the target
# and whether the file passed, and leaves its findings in a report of its own.
# The session library's files come first: those on Boost.Beast take a minute
# each, and would otherwise be the last ones running.
tidy_file() {
  local target=$1 file=$2 args=(-p build/tidy)
  local report=build/tidy/reports/$target/${file//\//_}.txt
  if [ "$target" = windows ]; then
    read -ra args <<<"-p build/tidy-windows $EZU_TIDY_WINDOWS_ARGS"
  fi
  if clang-tidy "${args[@]}" --quiet "$file" >"$report" 2>&1; then
    echo "$target passed"
  else
    echo "$target failed"
  fi
}
export -f tidy_file
rm -rf build/tidy/reports
mkdir -p build/tidy/reports/linux build/tidy/reports/windows
{
  printf 'linux %s\n' session/src/*.cpp
  sed -n "s|^ *\"file\": \"$PWD/\(session/.*\)\",\?$|windows \1|p" "$windows"
  printf 'linux %s\n' src/*/*.cpp
} >build/tidy/files.txt
if ! grep -q '^windows ' build/tidy/files.txt; then
  echo "clang-tidy: no session library files in $windows" >&2
  exit 1
fi
xargs -P "$(nproc)" -L 1 bash -c 'tidy_file "$@"' _ <build/tidy/files.txt >build/tidy/results.txt

count() { grep -cx "$1" build/tidy/results.txt || true; }
summary="Linux $(count 'linux passed') passed, $(count 'linux failed') failed;"
summary+=" Windows $(count 'windows passed') passed, $(count 'windows failed') failed"
if grep -q failed build/tidy/results.txt; then
  grep -hv "warnings generated" build/tidy/reports/*/*.txt
  echo "clang-tidy: $summary (findings above)"
  exit 1
fi
echo "clang-tidy: $summary"
