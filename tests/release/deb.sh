#!/usr/bin/env bash
# Checks the Debian packages. Every one, of each architecture, from the file
# alone: lintian finds no error in it, its changelog.Debian.gz has this
# version's entry, and a runtime package's symbols file lists exactly the
# exports of its library's list and of the library it holds, which is built
# for the package's architecture. The four packages of each architecture hold
# both libraries' files under its multiarch directory, and the session
# library's runtime package depends on exactly what it needs. Then the amd64
# packages (the arm64 ones cannot be installed here): installed with apt-get, a C host and a C++ host (tests/consumer)
# are built with pkg-config and with find_package(ezu_chat) and run against
# the installed library, and the C host linked with ezu_chat::ezu_chat_static
# needs no shared library; the session
# library's example host, as its dev package installs it, is built with
# pkg-config and with the CMake target ezu_chat::session and says a line
# through the local chat service; then every package is purged and the
# machine is checked to be as it was: the same packages installed, no file of
# theirs left.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
need_packages "${RELEASE_NATIVE_CHECK_PACKAGES[@]}"
. tests/release/support/listeners.sh
. tests/release/support/session_host.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
# Waits for the package database when something else holds its lock.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600)

version=$EZU_VERSION-1
runtime=libezu-chat${EZU_VERSION%%.*}
session_runtime=libezu-chat-session${EZU_VERSION%%.*}
packages=("$runtime" libezu-chat-dev "$session_runtime" libezu-chat-session-dev)
debs=()
for package in "${packages[@]}"; do
  debs+=("$EZU_DIST/${package}_${version}_amd64.deb")
done
session_host_source=/usr/share/doc/libezu-chat-session-dev/examples/session_host.c

# check_runtime_package DEB LIBRARY EXPORTS MACHINE: DEBIAN/symbols names
# LIBRARY's SONAME, and the names of the list EXPORTS, which are exactly those
# the library in the package exports, each since 1.0.0 or later; the library
# is built for MACHINE (as readelf names it).
check_runtime_package() {
  local deb=$1 library=$2 exports=$3 machine=$4 dir file
  dir=$tmp/symbols/$(basename "$deb")
  mkdir -p "$dir"
  dpkg-deb -x "$deb" "$dir/root"
  dpkg-deb -e "$deb" "$dir/control"
  [ "$(head -n 1 "$dir/control/symbols")" = "$library.so.${EZU_VERSION%%.*} $(dpkg-deb --field "$deb" Package) #MINVER#" ] ||
    { echo "$deb: symbols file starts with: $(head -n 1 "$dir/control/symbols")"; return 1; }
  diff <(sort "$exports") <(sed -n 's/^ \([a-z_]*\)@Base [1-9][0-9.]*$/\1/p' "$dir/control/symbols" | sort) ||
    { echo "$deb: its symbols file lists other names than $exports"; return 1; }
  file=$(find "$dir/root" -name "$library.so.$EZU_VERSION")
  diff <(sort "$exports") <(readelf -W --dyn-syms "$file" |
    awk '$5 == "GLOBAL" && $7 != "UND" { print $8 }' | sort) ||
    { echo "$deb: its library exports other names than $exports"; return 1; }
  readelf -h "$file" | grep -q "Machine: .*$machine" ||
    { echo "$deb: its library is not built for $machine"; return 1; }
}

# check_contents ARCH MULTIARCH: the four packages of ARCH hold, among their
# files, both libraries in /usr/lib/MULTIARCH with what building against them
# needs (the static library too), and the example host; the list of their files goes to
# $tmp/files-ARCH.
check_contents() {
  local arch=$1 multiarch=$2 package file
  for package in "${packages[@]}"; do
    dpkg-deb --contents "$EZU_DIST/${package}_${version}_$arch.deb"
  done | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$' | sort >"$tmp/files-$arch"
  for file in "/usr/lib/$multiarch/libezu_chat.so.$EZU_VERSION" "/usr/lib/$multiarch/libezu_chat.a" \
      "/usr/lib/$multiarch/cmake/ezu_chat/ezu_chat_staticTargets.cmake" \
      "/usr/lib/$multiarch/libezu_chat_session.so.$EZU_VERSION" \
      "/usr/lib/$multiarch/libezu_chat_session.so.${EZU_VERSION%%.*}" \
      "/usr/lib/$multiarch/libezu_chat_session.so" /usr/include/ezu_chat_session.h \
      /usr/include/ezu_chat_session.hpp \
      "/usr/lib/$multiarch/cmake/ezu_chat/ezu_chat_sessionTargets.cmake" \
      "/usr/lib/$multiarch/pkgconfig/ezu_chat_session.pc" "$session_host_source"; do
    grep -qx "$file" "$tmp/files-$arch" || { echo "the $arch packages' file list lacks $file"; return 1; }
  done
}

# check_session_depends ARCH: libezu-chat-session1's dependencies, as
# dpkg-shlibdeps found them for ARCH, are the packages of the libraries it
# needs, by their own names (not those of the cross compiler's packages), each
# with a version; not libstdc++6, which the release's libraries carry
# (EZU_PORTABLE_LINUX).
check_session_depends() {
  local arch=$1 depends
  depends=$(dpkg-deb --field "$EZU_DIST/${session_runtime}_${version}_$arch.deb" Depends)
  echo "$session_runtime ($arch): Depends: $depends"
  diff <(printf '%s\n' "$runtime" libc6 libgcc-s1 libssl3 | sort) \
    <(sed 's/, /\n/g' <<<"$depends" | sed -n 's/^\([a-z0-9.+-]*\) (>= [0-9][^)]*)$/\1/p' | sort) ||
    { echo "$session_runtime ($arch) depends on other packages than it needs: $depends"; return 1; }
}

all_debs=("$EZU_DIST"/*.deb)
echo "-- lintian"
lintian --fail-on error "${all_debs[@]}"
for deb in "${all_debs[@]}"; do
  package=$(dpkg-deb --field "$deb" Package)
  first=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/doc/$package/changelog.Debian.gz" | zcat | head -n 1)
  [ "$first" = "ezu-chat ($version) unstable; urgency=medium" ] ||
    { echo "$deb: changelog.Debian.gz begins: $first"; exit 1; }
done
for arch in amd64 arm64; do
  case $arch in
    amd64) machine=X86-64 multiarch=x86_64-linux-gnu ;;
    arm64) machine=AArch64 multiarch=aarch64-linux-gnu ;;
  esac
  check_runtime_package "$EZU_DIST/${runtime}_${version}_$arch.deb" libezu_chat cmake/exports.txt "$machine"
  check_runtime_package "$EZU_DIST/${session_runtime}_${version}_$arch.deb" libezu_chat_session \
    session/exports.txt "$machine"
  check_contents "$arch" "$multiarch"
  check_session_depends "$arch"
done
echo "lintian, changelogs, symbols files, contents and dependencies: ${#all_debs[@]} packages"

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
trap 'stop_listeners; "${apt[@]}" purge "${packages[@]}" >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT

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

echo "-- find_package(ezu_chat), ezu_chat::ezu_chat_static"
cmake -S tests/consumer -B "$tmp/static" -DCMAKE_BUILD_TYPE=Release \
  -DEZU_CONSUMER_TARGET=ezu_chat::ezu_chat_static >/dev/null
cmake --build "$tmp/static" >/dev/null
! readelf -d "$tmp/static/consumer" | grep -q 'NEEDED.*libezu_chat' ||
  { echo "the host linked with ezu_chat::ezu_chat_static needs the shared library"; exit 1; }
"$tmp/static/consumer"

start_chat_service "$tmp/service.log"
echo "-- session_host with pkg-config"
mkdir -p "$tmp/session/pkg-config"
# shellcheck disable=SC2046 # the flags are words
gcc -std=c99 -Wall -Wextra -Werror "$session_host_source" $(pkg-config --cflags --libs ezu_chat_session) \
  -o "$tmp/session/pkg-config/session_host"
check_session_host "$tmp/session/pkg-config/session_host" "$tmp/session/pkg-config"

echo "-- session_host with find_package(ezu_chat), ezu_chat::session"
cmake -S tests/release/support/session_consumer -B "$tmp/session/cmake" -DCMAKE_BUILD_TYPE=Release \
  "-DSESSION_HOST_SOURCE=$session_host_source" >/dev/null
cmake --build "$tmp/session/cmake" >/dev/null
check_session_host "$tmp/session/cmake/session_host" "$tmp/session/cmake"
stop_listeners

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
done <"$tmp/files-amd64"
[ "$left" -eq 0 ]
echo "the machine is as it was"
