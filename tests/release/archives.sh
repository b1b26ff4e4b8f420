#!/usr/bin/env bash
# Checks each Linux archive from the archive alone, unpacked in a temporary
# place: its files, the library's architecture, SONAME and exported names,
# then the consumer hosts of tests/consumer (C, and C++ through ezu_chat.hpp)
# built with find_package(ezu_chat) and with pkg-config, and run (the arm64
# ones under qemu-user).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

expected_exports=$(sort cmake/exports.txt)
soversion=${EZU_VERSION%%.*}

# check_archive ARCH
check_archive() {
  local arch=$1
  local name=ezu_chat-$EZU_VERSION-linux-$arch
  local prefix=$tmp/$arch/$name
  # The machine readelf names, the tools' prefix, what runs a program built
  # for the target and how CMake finds the package in the prefix.
  local machine tools run find_package
  case $arch in
    x86_64)
      machine=X86-64 tools= run=(env) find_package=("-DCMAKE_PREFIX_PATH=$prefix") ;;
    aarch64)
      # The cross toolchain looks for packages under its root paths alone.
      machine=AArch64 tools=aarch64-linux-gnu- run=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
      find_package=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/aarch64-linux-gnu.cmake"
                    "-DCMAKE_FIND_ROOT_PATH=$prefix") ;;
  esac
  echo "== $name.tar.gz"
  mkdir -p "$tmp/$arch"
  tar -xzf "$EZU_DIST/$name.tar.gz" -C "$tmp/$arch"

  local file
  for file in LICENSE README.md include/ezu_chat.h include/ezu_chat.hpp \
      lib/cmake/ezu_chat/ezu_chatConfig.cmake lib/pkgconfig/ezu_chat.pc \
      "lib/libezu_chat.so.$EZU_VERSION"; do
    [ -f "$prefix/$file" ] || { echo "missing: $file"; return 1; }
  done
  [ "$(readlink "$prefix/lib/libezu_chat.so")" = "libezu_chat.so.$soversion" ] &&
    [ "$(readlink "$prefix/lib/libezu_chat.so.$soversion")" = "libezu_chat.so.$EZU_VERSION" ] ||
    { echo "the library's links are wrong"; ls -l "$prefix/lib"; return 1; }

  local library=$prefix/lib/libezu_chat.so.$EZU_VERSION
  readelf -h "$library" | grep -q "Machine: .*$machine" ||
    { echo "not built for $machine"; readelf -h "$library"; return 1; }
  readelf -d "$library" | grep -q "Library soname: \[libezu_chat.so.$soversion\]" ||
    { echo "wrong SONAME"; readelf -d "$library"; return 1; }
  diff <(echo "$expected_exports") \
    <("${tools}nm" -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sort) ||
    { echo "the library exports other names than cmake/exports.txt"; return 1; }

  echo "-- find_package(ezu_chat)"
  cmake -S tests/consumer -B "$tmp/$arch/cmake" -DCMAKE_BUILD_TYPE=Release \
    "${find_package[@]}" >/dev/null
  cmake --build "$tmp/$arch/cmake" >/dev/null
  "${run[@]}" "$tmp/$arch/cmake/consumer"
  "${run[@]}" "$tmp/$arch/cmake/consumer_cpp"

  echo "-- pkg-config"
  local flags
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs ezu_chat)
  # shellcheck disable=SC2086 # the flags are words
  "${tools}gcc" -std=c99 -Wall -Wextra -Werror tests/consumer/consumer.c $flags \
    -o "$tmp/$arch/consumer"
  # shellcheck disable=SC2086
  "${tools}g++" -std=c++17 -Wall -Wextra -Werror tests/consumer/consumer.cpp $flags \
    -o "$tmp/$arch/consumer_cpp"
  LD_LIBRARY_PATH=$prefix/lib "${run[@]}" "$tmp/$arch/consumer"
  LD_LIBRARY_PATH=$prefix/lib "${run[@]}" "$tmp/$arch/consumer_cpp"
}

check_archive x86_64
check_archive aarch64
