#!/usr/bin/env bash
# Runs the test suite under valgrind's memcheck against the RelWithDebInfo build:
# any memory error or leak fails the stage.
set -euo pipefail
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${TOOLS_PACKAGES[@]}" "${BINDINGS_PACKAGES[@]}" valgrind
jobs=$(nproc)
if [ ! -f build/test/CMakeCache.txt ]; then
  cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEZU_WERROR=ON >/dev/null
fi
cmake --build build/test -j "$jobs"

# Each test executable runs once under memcheck with all of its cases, which is
# much faster than one valgrind start per discovered case.
log_dir=build/test/valgrind
rm -rf "$log_dir"
mkdir -p "$log_dir"
mapfile -t executables < <(find build/test/tests -type f -name 'ezu_*tests' -perm -u+x | sort)
[ ${#executables[@]} -gt 0 ] || { echo "no test executables found" >&2; exit 1; }
passed=0
failed=0
for executable in "${executables[@]}"; do
  name=${executable##*/}
  if valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --log-file="$log_dir/$name.log" "$executable" --gtest_brief=1 >"$log_dir/$name.out" 2>&1; then
    passed=$((passed + 1))
    echo "valgrind: $name clean ($(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log_dir/$name.log"))"
  else
    failed=$((failed + 1))
    echo "valgrind: $name FAILED" >&2
    cat "$log_dir/$name.out" "$log_dir/$name.log" >&2
  fi
done
echo "valgrind: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
