#!/usr/bin/env bash
# The Debian packages, by Debian's naming of a library's packages:
# libezu-chat1 (the shared library, named for its SONAME) and libezu-chat-dev
# (headers, the .so link, the static library, the CMake and pkg-config
# files), and the same two for the session library, libezu-chat-session1 and
# libezu-chat-session-dev; each for amd64 and arm64.
set -euo pipefail
cd "$(dirname "$0")/../.."

revision=1
version=$EZU_VERSION-$revision
soversion=${EZU_VERSION%%.*}
runtime=libezu-chat$soversion
session_runtime=libezu-chat-session$soversion
maintainer=${EZU_MAINTAINER:-ezu_chat maintainers <maintainers@ezu-chat.invalid>}

# library_depends ARCH LIBRARY PACKAGE: the runtime package's dependencies,
# from the symbol versions that the library uses. amd64's libraries are the
# build machine's, known to its package database; arm64's are Debian's
# packages unpacked in the stage arm64-packages with their shlibs and symbols
# files, which dpkg-shlibdeps reads as those of a package being built.
# libezu_chat, beside the library in the stage and installed nowhere, is known
# by the shlibs line its own package carries.
library_depends() {
  local arch=$1 library=$2 package=$3
  local dir=$EZU_WORK/shlibdeps-$package-$arch search=()
  [ "$arch" = amd64 ] || search=(-S"$EZU_STAGE/$arch-packages")
  mkdir -p "$dir/debian"
  printf 'Source: ezu-chat\n\nPackage: %s\nArchitecture: any\n' "$package" >"$dir/debian/control"
  core_shlibs >"$dir/debian/shlibs.local"
  (cd "$dir" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -l"$(dirname "$library")" "${search[@]}" -O "$library" \
    2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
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

# The Files stanzas of the code of others compiled into a package, by name,
# and the licences they name.
files_nlohmann='Files: nlohmann/*
Copyright: 2013-2022 Niels Lohmann
 2009 Florian Loitsch
 2008-2009 Bjoern Hoehrmann <bjoern@hoehrmann.de>
License: Expat
Comment: nlohmann/json 3.11, header-only, compiled in (Debian: nlohmann-json3-dev).'
files_boost='Files: boost/*
Copyright: the Boost authors, as each file of Boost 1.74 states
License: BSL-1.0
Comment: Boost 1.74 (Beast, Asio and the parts they use), header-only, compiled
 in (Debian: libboost1.74-dev).'
files_libstdcxx='Files: libstdc++/*
Copyright: 1986-2022 Free Software Foundation, Inc.
License: GPL-3+ with GCC-exception-3.1 exception
Comment: GCC 12'"'"'s libstdc++, linked statically (Debian: libstdc++-12-dev).'
files_openssl='Files: openssl/*
Copyright: 1995-2020 The OpenSSL Project Authors
 1995-1998 Eric A. Young, Tim J. Hudson
License: Apache-2.0
Comment: OpenSSL 3 is linked dynamically: libssl.so.3 and libcrypto.so.3 come
 from the package libssl3, whose copyright file lists every holder. Only its
 headers are compiled in.'

# license_stanza NAME: the text of a licence, as Debian's copyright format
# writes it: the project's LICENSE for Expat, the texts of Debian's copyright
# files and common licences for the others.
license_stanza() {
  echo "License: $1"
  case $1 in
    Expat) sed -n '/^Permission is hereby granted/,$p' LICENSE ;;
    BSL-1.0) sed -n '/^ Boost Software License - Version 1.0/,/^$/p' /usr/share/doc/libboost1.74-dev/copyright |
      sed '/^$/d; s/^ //; s/^\.$//' ;;
    "GPL-3+ with GCC-exception-3.1 exception")
      printf '%s\n' "This library is free software; you can redistribute it and/or modify it" \
        "under the terms of the GNU General Public License as published by the Free" \
        "Software Foundation; either version 3, or (at your option) any later version." \
        "" "On Debian systems, the complete text of the GNU General Public License" \
        "version 3 can be found in /usr/share/common-licenses/GPL-3." ""
      sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/^requirements of the license of GCC\.$/p' \
        /usr/share/doc/gcc-12-base/copyright ;;
    Apache-2.0) printf '%s\n' "On Debian systems, the complete text of the Apache License 2.0 can be" \
      "found in /usr/share/common-licenses/Apache-2.0." ;;
  esac | sed 's/^$/./; s/^/ /'
}

# add_copyright ROOT PACKAGE THIRD_PARTY...: the machine-readable copyright
# file: the project's stanza, one for each third party compiled into the
# package (the variables files_<name> above), and their licences.
add_copyright() {
  local root=$1 package=$2 party stanza licences=Expat
  shift 2
  mkdir -p "$root/usr/share/doc/$package"
  {
    printf '%s\n' "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
      "Upstream-Name: ezu_chat" "" "Files: *" \
      "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" "License: Expat"
    for party in "$@"; do
      stanza=files_$party
      printf '\n%s\n' "${!stanza}"
      licences+=$'\n'$(sed -n 's/^License: //p' <<<"${!stanza}")
    done
    sort -u <<<"$licences" | while read -r licence; do
      echo
      license_stanza "$licence"
    done
  } >"$root/usr/share/doc/$package/copyright"
}

# The changes of the Debian package itself (changelog.Debian.gz: one entry,
# this version's, dated SOURCE_DATE_EPOCH) and the upstream changelog
# (changelog.gz), both compressed without a name or time.
add_changelogs() {
  local root=$1 package=$2
  local doc=$root/usr/share/doc/$package
  mkdir -p "$doc"
  cat >"$EZU_WORK/changelog.Debian" <<CHANGELOG
ezu-chat ($version) unstable; urgency=medium

  * ezu_chat $EZU_VERSION, packaged from the release's build; what it brings
    is in /usr/share/doc/$package/changelog.gz.

 -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")
CHANGELOG
  gzip -9n <"$EZU_WORK/changelog.Debian" >"$doc/changelog.Debian.gz"
  gzip -9n <CHANGELOG.md >"$doc/changelog.gz"
}

# add_symbols ROOT LIBRARY PACKAGE EXPORTS: DEBIAN/symbols of a runtime
# package, from the export list the library is linked with. Every export of
# the lists came with 1.0.0, the version a program using it depends on: the
# version that adds an export must give it its own version here, or programs
# using it would accept an older library that lacks it.
add_symbols() {
  local root=$1 library=$2 package=$3 exports=$4
  {
    echo "$library.so.$soversion $package #MINVER#"
    sort "$exports" | sed 's/^\(.*\)$/ \1@Base 1.0.0/'
  } >"$root/DEBIAN/symbols"
}

# build_package ROOT PACKAGE ARCH SECTION DEPENDS SUMMARY DESCRIPTION THIRD_PARTY...
build_package() {
  local root=$1 package=$2 arch=$3 section=$4 depends=$5 summary=$6 description=$7
  shift 7
  add_copyright "$root" "$package" "$@"
  add_changelogs "$root" "$package"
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
  local library=$stage/lib/$multiarch/libezu_chat_session.so.$EZU_VERSION root session_depends
  session_depends=$(library_depends "$arch" "$library" "$session_runtime")
  [[ $session_depends == *"$runtime "* ]] ||
    { echo "deb: the session library's dependencies lack $runtime: $session_depends" >&2; exit 1; }

  root=$EZU_WORK/$session_runtime-$arch
  mkdir -p "$root/usr/lib/$multiarch" "$root/DEBIAN"
  cp -P "$stage/lib/$multiarch/libezu_chat_session.so.$soversion" "$library" "$root/usr/lib/$multiarch/"
  printf '%s %s %s (>= %s)\n' libezu_chat_session "$soversion" "$session_runtime" "$EZU_VERSION" \
    >"$root/DEBIAN/shlibs"
  echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
  add_symbols "$root" libezu_chat_session "$session_runtime" session/exports.txt
  build_package "$root" "$session_runtime" "$arch" libs "$session_depends" \
    "chat sessions of the Ezu game text chat" "$session_description" nlohmann boost openssl libstdcxx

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
for arch in amd64 arm64; do
  stage=$EZU_STAGE/debian-$arch/usr
  multiarch=$(basename "$(dirname "$(find "$stage/lib" -name "libezu_chat.so.$EZU_VERSION")")")
  library=$stage/lib/$multiarch/libezu_chat.so.$EZU_VERSION
  depends=$(library_depends "$arch" "$library" "$runtime")
  [ -n "$depends" ] || { echo "deb: no dependencies found for the library" >&2; exit 1; }

  root=$EZU_WORK/$runtime-$arch
  mkdir -p "$root/usr/lib/$multiarch" "$root/DEBIAN"
  cp -P "$stage/lib/$multiarch/libezu_chat.so.$soversion" "$library" "$root/usr/lib/$multiarch/"
  core_shlibs >"$root/DEBIAN/shlibs"
  echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
  add_symbols "$root" libezu_chat "$runtime" cmake/exports.txt
  build_package "$root" "$runtime" "$arch" libs "$depends" \
    "client library of the Ezu game text chat" "$description" nlohmann libstdcxx

  # The session library's files go to its own packages.
  root=$EZU_WORK/libezu-chat-dev-$arch
  mkdir -p "$root/usr/lib/$multiarch"
  cp -R "$stage/include" "$root/usr/"
  cp -R -P "$stage/lib/$multiarch/libezu_chat.so" "$stage/lib/$multiarch/libezu_chat.a" \
    "$stage/lib/$multiarch/cmake" \
    "$stage/lib/$multiarch/pkgconfig" "$root/usr/lib/$multiarch/"
  find "$root" -name '*ezu_chat_session*' -delete
  build_package "$root" libezu-chat-dev "$arch" libdevel "$runtime (= $version)" \
    "client library of the Ezu game text chat - development files" \
    "$description
 .
 This package holds the C and C++ headers, the static library and the CMake
 and pkg-config files."

  build_session_packages "$arch" "$stage" "$multiarch"
done
