#!/usr/bin/env bash
# Checks each Linux archive from the archive alone, unpacked in a temporary
# place: its files, the library's architecture, SONAME and exported names,
# then the consumer hosts of tests/consumer (C, and C++ through ezu_chat.hpp)
# built with find_package(ezu_chat) and with pkg-config, and run (the arm64
# ones under qemu-user). Each archive's session library likewise: its files,
# SONAME, exported names and run-time needs, then the archive's
# examples/session_host.c built with pkg-config and with the CMake target
# ezu_chat::session, each copy saying a line through the local chat service,
# which runs natively. The arm64 builds link against, and run with, Debian's
# arm64 OpenSSL unpacked as the cross build's (scripts/deps.sh's
# stage_target_packages).
# And each archive's static library, linked into the C host alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/deps.sh
. tests/release/support/listeners.sh
. tests/release/support/session_host.sh
tmp=$(mktemp -d)
trap 'stop_listeners; rm -rf "$tmp"' EXIT

expected_exports=$(sort cmake/exports.txt)
expected_session_exports=$(sort session/exports.txt)
soversion=${EZU_VERSION%%.*}
arm64_packages=build/arm64-packages
stage_target_packages arm64 "$arm64_packages" libssl-dev libssl3
arm64_openssl=$root/$arm64_packages/usr/lib/aarch64-linux-gnu

# check_links PREFIX NAME: lib/NAME.so -> NAME.so.SOVERSION -> NAME.so.VERSION.
check_links() {
  local prefix=$1 name=$2
  [ "$(readlink "$prefix/lib/$name.so")" = "$name.so.$soversion" ] &&
    [ "$(readlink "$prefix/lib/$name.so.$soversion")" = "$name.so.$EZU_VERSION" ] ||
    { echo "the links of $name are wrong"; ls -l "$prefix/lib"; return 1; }
}

# check_session PREFIX WORK: the session library of the archive unpacked at
# PREFIX, used as the README says, with WORK as scratch; the target's tools
# and emulation are check_archive's.
check_session() {
  local prefix=$1 work=$2
  echo "-- the session library"
  mkdir -p "$work"
  local file
  for file in include/ezu_chat_session.h include/ezu_chat_session.hpp examples/session_host.c \
      lib/cmake/ezu_chat/ezu_chat_sessionTargets.cmake lib/pkgconfig/ezu_chat_session.pc \
      "lib/libezu_chat_session.so.$EZU_VERSION"; do
    [ -f "$prefix/$file" ] || { echo "missing: $file"; return 1; }
  done
  check_links "$prefix" libezu_chat_session
  local library=$prefix/lib/libezu_chat_session.so.$EZU_VERSION
  readelf -d "$library" | grep -q "Library soname: \[libezu_chat_session.so.$soversion\]" ||
    { echo "wrong SONAME"; readelf -d "$library"; return 1; }
  diff <(echo "$expected_session_exports") \
    <("${tools}nm" -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sort) ||
    { echo "the session library exports other names than session/exports.txt"; return 1; }
  # What it needs at run time, as docs/releasing.md lists it: libezu_chat.so.1
  # found beside it, the rest on the system. The target's loader lists it.
  "${run_session[@]}" "$loader_path" --list "$library" | tee "$work/ldd"
  ! grep -q "not found" "$work/ldd" || { echo "the loader finds not every library it needs"; return 1; }
  grep -q "libezu_chat.so.$soversion => $prefix/lib/libezu_chat.so.$soversion" "$work/ldd" ||
    { echo "libezu_chat.so.$soversion is not taken from beside it"; return 1; }
  diff <(printf '%s\n' "libezu_chat.so.$soversion" libssl.so.3 libcrypto.so.3 \
           libm.so.6 libgcc_s.so.1 libc.so.6 "${session_loader_needed[@]}" | sort) \
    <(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort) ||
    { echo "the session library needs other libraries than docs/releasing.md lists"; return 1; }

  start_chat_service "$work/service.log"
  echo "-- session_host with pkg-config"
  mkdir -p "$work/pkg-config"
  local flags
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs ezu_chat_session)
  # shellcheck disable=SC2086 # the flags are words
  "${tools}gcc" -std=c99 -Wall -Wextra -Werror "$prefix/examples/session_host.c" $flags \
    "-Wl,-rpath,$prefix/lib" $session_link_flags -o "$work/pkg-config/session_host"
  check_session_host "$work/pkg-config/session_host" "$work/pkg-config" "${run_session[@]}"

  echo "-- session_host with find_package(ezu_chat), ezu_chat::session"
  cmake -S tests/release/support/session_consumer -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release \
    "${find_package[@]}" "-DCMAKE_EXE_LINKER_FLAGS=$session_link_flags" \
    "-DSESSION_HOST_SOURCE=$prefix/examples/session_host.c" >/dev/null
  cmake --build "$work/cmake" >/dev/null
  check_session_host "$work/cmake/session_host" "$work/cmake" "${run_session[@]}"
}

# check_static PREFIX WORK TOOLS RUN...: the static library of the archive
# unpacked at PREFIX: its global names, then the consumer hosts linked with it
# alone, with pkg-config --static in a copy of the prefix without the shared
# libraries, and with the CMake target ezu_chat::ezu_chat_static in the
# archive as it is, from a project in C alone and from tests/consumer; each
# must need no libezu_chat.so and run.
check_static() {
  local prefix=$1 work=$2 tools=$3
  shift 3
  local run=("$@") archive=$prefix/lib/libezu_chat.a
  echo "-- the static library"
  [ -f "$archive" ] || { echo "missing: lib/libezu_chat.a"; return 1; }
  # Global and defined: the C API, and beyond it only the weak instances of
  # the C++ runtime's templates and nlohmann::json's (its names carry its
  # version), which the host's own copies may stand for. A name of ours, or a
  # stand-in of src/portable/, would meet the host's.
  "${tools}nm" -g --defined-only "$archive" | awk 'NF == 3' >"$work/globals"
  diff <(echo "$expected_exports") <(awk '$2 ~ /^[TDBR]$/ { print $3 }' "$work/globals" | sort) ||
    { echo "the static library defines other strong names than cmake/exports.txt"; return 1; }
  ! awk '$2 !~ /^[TDBR]$/ { print $3 }' "$work/globals" | grep -Ev '^_ZZ?NK?(St|8nlohmann16json_abi_v)|^_ZSt' ||
    { echo "the static library makes the names above global"; return 1; }

  local static_prefix=$work/static-only flags program
  mkdir -p "$static_prefix"
  cp -R "$prefix/include" "$prefix/lib" "$static_prefix/"
  find "$static_prefix/lib" -name '*.so*' -delete
  flags=$(PKG_CONFIG_PATH=$static_prefix/lib/pkgconfig pkg-config --static --cflags --libs ezu_chat)
  echo "pkg-config --static: $flags"
  # shellcheck disable=SC2086 # the flags are words
  "${tools}gcc" -std=c99 -Wall -Wextra -Werror tests/consumer/consumer.c $flags -o "$work/consumer"
  cmake -S tests/release/support/static_consumer -B "$work/c" -DCMAKE_BUILD_TYPE=Release \
    "${find_package[@]}" >/dev/null
  cmake --build "$work/c" >/dev/null
  cmake -S tests/consumer -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release \
    -DEZU_CONSUMER_TARGET=ezu_chat::ezu_chat_static "${find_package[@]}" >/dev/null
  cmake --build "$work/cmake" >/dev/null
  for program in "$work/consumer" "$work/c/consumer" "$work/cmake/consumer" "$work/cmake/consumer_cpp"; do
    ! "${tools}readelf" -d "$program" | grep -q 'NEEDED.*libezu_chat' ||
      { echo "${program#"$work/"} needs the shared library"; return 1; }
    "${run[@]}" "$program"
  done
}

# check_archive ARCH
check_archive() {
  local arch=$1
  local name=ezu_chat-$EZU_VERSION-linux-$arch
  local prefix=$tmp/$arch/$name
  # The machine readelf names, the tools' prefix, what runs a program built
  # for the target and how CMake finds the package in the prefix; for the
  # session library, the target's dynamic loader, what runs a program that
  # uses it, the flags that let the linker find its OpenSSL, and whether it
  # needs the loader by name (x86-64's __tls_get_addr).
  local machine tools run find_package loader_path run_session session_link_flags
  local session_loader_needed
  case $arch in
    x86_64)
      machine=X86-64 tools= run=(env) find_package=("-DCMAKE_PREFIX_PATH=$prefix")
      loader_path=/lib64/ld-linux-x86-64.so.2 run_session=(env) session_link_flags=
      session_loader_needed=(ld-linux-x86-64.so.2) ;;
    aarch64)
      # The cross toolchain looks for packages under its root paths alone.
      machine=AArch64 tools=aarch64-linux-gnu- run=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
      find_package=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/aarch64-linux-gnu.cmake"
                    "-DCMAKE_FIND_ROOT_PATH=$prefix")
      loader_path=/usr/aarch64-linux-gnu/lib/ld-linux-aarch64.so.1
      run_session=(env "LD_LIBRARY_PATH=$arm64_openssl" "${run[@]}")
      session_link_flags=-Wl,-rpath-link,$arm64_openssl session_loader_needed=() ;;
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
  check_links "$prefix" libezu_chat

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

  mkdir -p "$tmp/$arch/static"
  check_static "$prefix" "$tmp/$arch/static" "$tools" "${run[@]}"

  check_session "$prefix" "$tmp/$arch/session"
}

check_archive x86_64
check_archive aarch64
