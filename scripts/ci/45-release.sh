#!/usr/bin/env bash
# Builds the release into dist/ (scripts/release.sh), then checks each of its
# artifacts from the artifact alone: tests/release/<name>.sh, each taking
# EZU_DIST and EZU_VERSION from the environment.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${RELEASE_PACKAGES[@]}" "${RELEASE_CHECK_PACKAGES[@]}" \
  "${RELEASE_NATIVE_CHECK_PACKAGES[@]}"

scripts/release.sh
export EZU_DIST=$PWD/dist
EZU_VERSION=$(sed -n 's/^project(ezu_chat VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
export EZU_VERSION
mkdir -p build/release/checks
passed=0 failed=0
for check in tests/release/*.sh; do
  [ -e "$check" ] || continue
  name=$(basename "$check" .sh)
  began=$SECONDS
  if bash "$check" >"build/release/checks/$name.log" 2>&1; then
    echo "PASS $name ($((SECONDS - began)) s)"
    passed=$((passed + 1))
  else
    echo "FAIL $name ($((SECONDS - began)) s):"
    sed 's/^/  | /' "build/release/checks/$name.log"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
