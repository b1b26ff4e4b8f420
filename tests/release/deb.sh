#!/usr/bin/env bash
# Checks the amd64 Debian packages: installed with apt-get, a C host and a C++
# host (tests/consumer) are built with pkg-config and with
# find_package(ezu_chat) and run against the installed library; then both
# packages are purged and the machine is checked to be as it was: the same
# packages installed, no file of theirs left.
set -euo pipefail
cd "$(dirname "$0")/../.."
tmp=$(mktemp -d)
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
# Waits for the package database when something else holds its lock.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600)

version=$EZU_VERSION-1
runtime=libezu-chat${EZU_VERSION%%.*}
packages=("$runtime" libezu-chat-dev)
debs=("$EZU_DIST/${runtime}_${version}_amd64.deb" "$EZU_DIST/libezu-chat-dev_${version}_amd64.deb")

installed_packages() {
  dpkg-query -W -f '${db:Status-Abbrev} ${binary:Package} ${Version}\n' | sort
}

for package in "${packages[@]}"; do
  if dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q installed; then
    echo "$package is already installed: this check would change the machine"
    exit 1
  fi
done

installed_packages >"$tmp/before"
for deb in "${debs[@]}"; do
  dpkg-deb --contents "$deb"
done | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$' | sort >"$tmp/files"
grep -q "/libezu_chat.so.$EZU_VERSION\$" "$tmp/files" ||
  { echo "the packages' file list lacks the library"; exit 1; }
trap '"${apt[@]}" purge "${packages[@]}" >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT

echo "-- apt-get install"
"${apt[@]}" install "${debs[@]}" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; exit 1; }
dpkg-query -W -f '${binary:Package} ${Version}\n' "${packages[@]}"

echo "-- pkg-config"
# shellcheck disable=SC2046 # the flags are words
gcc -std=c99 -Wall -Wextra -Werror tests/consumer/consumer.c $(pkg-config --cflags --libs ezu_chat) \
  -o "$tmp/consumer"
# shellcheck disable=SC2046
g++ -std=c++17 -Wall -Wextra -Werror tests/consumer/consumer.cpp $(pkg-config --cflags --libs ezu_chat) \
  -o "$tmp/consumer_cpp"
"$tmp/consumer"
"$tmp/consumer_cpp"

echo "-- find_package(ezu_chat)"
cmake -S tests/consumer -B "$tmp/cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tmp/cmake" >/dev/null
"$tmp/cmake/consumer"
"$tmp/cmake/consumer_cpp"

echo "-- apt-get purge"
"${apt[@]}" purge "${packages[@]}" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; exit 1; }
installed_packages >"$tmp/after"
diff "$tmp/before" "$tmp/after" || { echo "the installed packages differ from before"; exit 1; }
left=0
while read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then
    echo "left behind: $file"
    left=1
  fi
done <"$tmp/files"
[ "$left" -eq 0 ]
echo "the machine is as it was"
