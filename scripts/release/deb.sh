#!/usr/bin/env bash
# The Debian packages, by Debian's naming of a library's packages:
# libezu-chat1 (the shared library, named for its SONAME) and libezu-chat-dev
# (headers, the .so link, the CMake and pkg-config files), for amd64 and arm64.
set -euo pipefail
cd "$(dirname "$0")/../.."

revision=1
version=$EZU_VERSION-$revision
soversion=${EZU_VERSION%%.*}
runtime=libezu-chat$soversion
maintainer=${EZU_MAINTAINER:-ezu_chat maintainers <maintainers@ezu-chat.invalid>}

# The runtime package's dependencies, from the symbol versions that the
# library uses (dpkg-shlibdeps reads the build machine's package database, so
# the amd64 figures serve the arm64 build of the same sources too).
library_depends() {
  local library=$1
  mkdir -p "$EZU_WORK/shlibdeps/debian"
  printf 'Source: ezu-chat\n\nPackage: %s\nArchitecture: any\n' "$runtime" \
    >"$EZU_WORK/shlibdeps/debian/control"
  (cd "$EZU_WORK/shlibdeps" && dpkg-shlibdeps -O "$library" 2>/dev/null) |
    sed -n 's/^shlibs:Depends=//p'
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

description=" ezu_chat is the client library of the Ezu game text chat: a game hands it
 what its connection received and what the player wants, and gets back the
 frames to send and the chat's events as JSON."
depends=
for arch in amd64 arm64; do
  stage=$EZU_STAGE/debian-$arch/usr
  multiarch=$(basename "$(dirname "$(find "$stage/lib" -name "libezu_chat.so.$EZU_VERSION")")")
  library=$stage/lib/$multiarch/libezu_chat.so.$EZU_VERSION
  [ -n "$depends" ] || depends=$(library_depends "$library")
  [ -n "$depends" ] || { echo "deb: no dependencies found for the library" >&2; exit 1; }

  root=$EZU_WORK/$runtime-$arch
  mkdir -p "$root/usr/lib/$multiarch" "$root/DEBIAN"
  cp -P "$stage/lib/$multiarch/libezu_chat.so.$soversion" "$library" "$root/usr/lib/$multiarch/"
  printf '%s %s %s (>= %s)\n' libezu_chat "$soversion" "$runtime" "$EZU_VERSION" >"$root/DEBIAN/shlibs"
  echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
  build_package "$root" "$runtime" "$arch" libs "$depends" \
    "client library of the Ezu game text chat" "$description"

  root=$EZU_WORK/libezu-chat-dev-$arch
  mkdir -p "$root/usr/lib/$multiarch"
  cp -R "$stage/include" "$root/usr/"
  cp -R -P "$stage/lib/$multiarch/libezu_chat.so" "$stage/lib/$multiarch/cmake" \
    "$stage/lib/$multiarch/pkgconfig" "$root/usr/lib/$multiarch/"
  build_package "$root" libezu-chat-dev "$arch" libdevel "$runtime (= $version)" \
    "client library of the Ezu game text chat - development files" \
    "$description
 .
 This package holds the C and C++ headers and the CMake and pkg-config files."
done
