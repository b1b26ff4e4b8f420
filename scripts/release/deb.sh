#!/usr/bin/env bash
# The Debian packages, by Debian's naming of a library's packages:
# libezu-chat1 (the shared library, named for its SONAME) and libezu-chat-dev
# (headers, the .so link, the CMake and pkg-config files), for amd64 and arm64;
# and the same two for the session library, libezu-chat-session1 and
# libezu-chat-session-dev, for amd64 (the one stage that holds it).
set -euo pipefail
cd "$(dirname "$0")/../.."

revision=1
version=$EZU_VERSION-$revision
soversion=${EZU_VERSION%%.*}
runtime=libezu-chat$soversion
session_runtime=libezu-chat-session$soversion
maintainer=${EZU_MAINTAINER:-ezu_chat maintainers <maintainers@ezu-chat.invalid>}

# library_depends LIBRARY PACKAGE: the runtime package's dependencies, from
# the symbol versions that the library uses (dpkg-shlibdeps reads the build
# machine's package database, so the amd64 figures serve the arm64 build of
# the same sources too). libezu_chat, beside it in the stage and installed
# nowhere, is known by the shlibs line its own package carries.
library_depends() {
  local library=$1 package=$2
  local dir=$EZU_WORK/shlibdeps-$package
  mkdir -p "$dir/debian"
  printf 'Source: ezu-chat\n\nPackage: %s\nArchitecture: any\n' "$package" >"$dir/debian/control"
  core_shlibs >"$dir/debian/shlibs.local"
  (cd "$dir" && dpkg-shlibdeps -l"$(dirname "$library")" -O "$library" 2>/dev/null) |
    sed -n 's/^shlibs:Depends=//p'
}

core_shlibs() {
  printf '%s %s %s (>= %s)\n' libezu_chat "$soversion" "$runtime" "$EZU_VERSION"
}

# Installed-Size in KiB, counted as dpkg-gencontrol does: each file rounded up
# to a KiB, one for each directory and link.
installed_size() {
  find "$1" -path "$1/DEBIAN" -prune -o -mindepth 1 -printf '%y %s\n' |
    awk '{ total += ($1 == "f") ? int(($2 + 1023) / 1024) : 1 } END { print total }'
}

# copyright: the licence, which every package carries.
add_copyright() {
  local root=$1 package=$2
  mkdir -p "$root/usr/share/doc/$package"
  {
    echo "ezu_chat $EZU_VERSION"
    echo
    cat LICENSE
  } >"$root/usr/share/doc/$package/copyright"
}

# build_package ROOT PACKAGE ARCH SECTION DEPENDS SUMMARY DESCRIPTION
build_package() {
  local root=$1 package=$2 arch=$3 section=$4 depends=$5 summary=$6 description=$7
  add_copyright "$root" "$package"
  mkdir -p "$root/DEBIAN"
  cat >"$root/DEBIAN/control" <<CONTROL
Package: $package
Source: ezu-chat
Version: $version
Architecture: $arch
Multi-Arch: same
Maintainer: $maintainer
Installed-Size: $(installed_size "$root")
Depends: $depends
Section: $section
Priority: optional
Description: $summary
$description
CONTROL
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f -exec chmod 0644 {} +
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zgzip -z9 --build "$root" \
    "$EZU_DIST/${package}_${version}_$arch.deb" >/dev/null
}

# The session library's packages for ARCH from STAGE (its lib/MULTIARCH):
# the runtime one, which depends on the core's, and the dev one, which adds
# its headers, .so link, CMake target and .pc file to libezu-chat-dev's, and
# the example host as documentation.
build_session_packages() {
  local arch=$1 stage=$2 multiarch=$3
  local library=$stage/lib/$multiarch/libezu_chat_session.so.$EZU_VERSION root
  [ -n "$session_depends" ] || session_depends=$(library_depends "$library" "$session_runtime")
  [[ $session_depends == *"$runtime "* ]] ||
    { echo "deb: the session library's dependencies lack $runtime: $session_depends" >&2; exit 1; }

  root=$EZU_WORK/$session_runtime-$arch
  mkdir -p "$root/usr/lib/$multiarch" "$root/DEBIAN"
  cp -P "$stage/lib/$multiarch/libezu_chat_session.so.$soversion" "$library" "$root/usr/lib/$multiarch/"
  printf '%s %s %s (>= %s)\n' libezu_chat_session "$soversion" "$session_runtime" "$EZU_VERSION" \
    >"$root/DEBIAN/shlibs"
  echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
  build_package "$root" "$session_runtime" "$arch" libs "$session_depends" \
    "chat sessions of the Ezu game text chat" "$session_description"

  root=$EZU_WORK/libezu-chat-session-dev-$arch
  mkdir -p "$root/usr/include" "$root/usr/lib/$multiarch/cmake/ezu_chat" \
    "$root/usr/lib/$multiarch/pkgconfig" "$root/usr/share/doc/libezu-chat-session-dev/examples"
  cp "$stage/include/ezu_chat_session.h" "$stage/include/ezu_chat_session.hpp" "$root/usr/include/"
  cp -P "$stage/lib/$multiarch/libezu_chat_session.so" "$root/usr/lib/$multiarch/"
  cp "$stage/lib/$multiarch/cmake/ezu_chat/"ezu_chat_sessionTargets*.cmake \
    "$root/usr/lib/$multiarch/cmake/ezu_chat/"
  cp "$stage/lib/$multiarch/pkgconfig/ezu_chat_session.pc" "$root/usr/lib/$multiarch/pkgconfig/"
  cp examples/session_host.c "$root/usr/share/doc/libezu-chat-session-dev/examples/"
  build_package "$root" libezu-chat-session-dev "$arch" libdevel \
    "$session_runtime (= $version), libezu-chat-dev (= $version)" \
    "chat sessions of the Ezu game text chat - development files" \
    "$session_description
 .
 This package holds the C and C++ headers, the CMake target ezu_chat::session,
 the pkg-config file ezu_chat_session and the example host session_host.c."
}

description=" ezu_chat is the client library of the Ezu game text chat: a game hands it
 what its connection received and what the player wants, and gets back the
 frames to send and the chat's events as JSON."
session_description=" libezu_chat_session is the connection in the box for the Ezu game text
 chat: over the ezu_chat library, it holds the WebSocket connection (TLS with
 OpenSSL), reconnects, and hands a game's loop the chat's events."
depends= session_depends=
for arch in amd64 arm64; do
  stage=$EZU_STAGE/debian-$arch/usr
  multiarch=$(basename "$(dirname "$(find "$stage/lib" -name "libezu_chat.so.$EZU_VERSION")")")
  library=$stage/lib/$multiarch/libezu_chat.so.$EZU_VERSION
  [ -n "$depends" ] || depends=$(library_depends "$library" "$runtime")
  [ -n "$depends" ] || { echo "deb: no dependencies found for the library" >&2; exit 1; }

  root=$EZU_WORK/$runtime-$arch
  mkdir -p "$root/usr/lib/$multiarch" "$root/DEBIAN"
  cp -P "$stage/lib/$multiarch/libezu_chat.so.$soversion" "$library" "$root/usr/lib/$multiarch/"
  core_shlibs >"$root/DEBIAN/shlibs"
  echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
  build_package "$root" "$runtime" "$arch" libs "$depends" \
    "client library of the Ezu game text chat" "$description"

  # The session library's files go to its own packages.
  root=$EZU_WORK/libezu-chat-dev-$arch
  mkdir -p "$root/usr/lib/$multiarch"
  cp -R "$stage/include" "$root/usr/"
  cp -R -P "$stage/lib/$multiarch/libezu_chat.so" "$stage/lib/$multiarch/cmake" \
    "$stage/lib/$multiarch/pkgconfig" "$root/usr/lib/$multiarch/"
  find "$root" -name '*ezu_chat_session*' -delete
  build_package "$root" libezu-chat-dev "$arch" libdevel "$runtime (= $version)" \
    "client library of the Ezu game text chat - development files" \
    "$description
 .
 This package holds the C and C++ headers and the CMake and pkg-config files."

  if [ "$arch" = amd64 ]; then
    build_session_packages "$arch" "$stage" "$multiarch"
  fi
done
