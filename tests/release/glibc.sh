#!/usr/bin/env bash
# Checks that every Linux shared library the release ships, in whatever
# package of dist/ (archives, Debian packages, wheels, the NuGet and Unity
# packages), loads on systems older than the build machine: for each it prints
# the newest glibc version it needs, read from its symbol versions, and fails
# when that is newer than the library's limit, or when the library needs the
# system's C++ runtime (libstdc++.so.6) instead of carrying its own. Each
# manylinux wheel's libraries must also need no newer glibc than its tag
# names. readelf reads both architectures' files alike.
set -euo pipefail
cd "$(dirname "$0")/../.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# limit LIBRARY: the newest glibc the library may need. libezu_chat: 2.17, the
# oldest a manylinux wheel can name (CentOS 7, Debian 8, Ubuntu 14.04). The
# session library needs OpenSSL 3 all the same, which the oldest systems that
# have it pair with glibc 2.34 (RHEL 9).
limit() {
  case $(basename "$1") in
    libezu_chat_session.*) echo 2.34 ;;
    *) echo 2.17 ;;
  esac
}

# newest_glibc LIBRARY: the newest GLIBC_x.y among the versions it needs, or
# GLIBC_PRIVATE, which no other glibc build provides.
newest_glibc() {
  readelf -V -W "$1" | awk '/^Version needs section/ { needs = 1; next }
                             /^Version/ { needs = 0 }
                             needs && match($0, /Name: GLIBC_[0-9A-Z.]+/) {
                               print substr($0, RSTART + 12, RLENGTH - 12) }' |
    sort -V | tail -n 1
}

# not_newer A B: version A is B or older.
not_newer() { [ "$(printf '%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$2" ]; }

failed=0 checked=0 machines=()
fail() { echo "  FAIL: $*"; failed=1; }

# check_library FILE PACKAGE [TAG_GLIBC]: one ELF shared library of PACKAGE.
check_library() {
  local file=$1 package=$2 tag_glibc=${3:-}
  local name=${file#"$tmp/$package/"}
  local machine newest needed allowed
  machine=$(readelf -h "$file" | sed -n 's/^ *Machine: *//p')
  machines+=("$machine")
  newest=$(newest_glibc "$file")
  needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ')
  allowed=$(limit "$file")
  echo "$package: $name ($machine): glibc ${newest:-none} (at most $allowed); needs $needed"
  checked=$((checked + 1))
  if [ "$newest" = PRIVATE ]; then
    fail "needs GLIBC_PRIVATE"
  elif [ -n "$newest" ] && ! not_newer "$newest" "$allowed"; then
    fail "needs glibc $newest, newer than $allowed"
  fi
  if [ -n "$tag_glibc" ] && [ -n "$newest" ] && ! not_newer "$newest" "$tag_glibc"; then
    fail "needs glibc $newest, newer than its wheel's tag names ($tag_glibc)"
  fi
  if [[ " $needed " == *" libstdc++.so.6 "* ]]; then
    fail "needs the system's libstdc++.so.6"
  fi
}

for path in "$EZU_DIST"/*; do
  package=$(basename "$path")
  dir=$tmp/$package
  tag_glibc=
  case $package in
    *.deb) mkdir "$dir" && dpkg-deb -x "$path" "$dir" ;;
    *.tar.gz | *.tgz) mkdir "$dir" && tar -xzf "$path" -C "$dir" ;;
    *.whl)
      if [[ $package =~ -manylinux_([0-9]+)_([0-9]+)_[a-z0-9_]+\.whl$ ]]; then
        tag_glibc=${BASH_REMATCH[1]}.${BASH_REMATCH[2]}
      elif [[ $package == *linux* ]]; then
        echo "$package: a Linux wheel without a manylinux tag, which no package index takes"
        failed=1
      fi
      mkdir "$dir" && unzip -q "$path" -d "$dir" ;;
    *.zip | *.nupkg) mkdir "$dir" && unzip -q "$path" -d "$dir" ;;
    *) continue ;;
  esac
  while IFS= read -r -d '' file; do
    # ELF shared objects only: the magic, then the type.
    [ "$(head -c 4 "$file" | tr -d '\0')" = $'\x7fELF' ] || continue
    [[ $(readelf -h "$file") =~ Type:\ +DYN ]] || continue
    check_library "$file" "$package" "$tag_glibc"
  done < <(find "$dir" -type f -print0 | sort -z)
done

# Both architectures are shipped: a package that lost one fails here too.
for machine in "Advanced Micro Devices X86-64" AArch64; do
  [[ $(printf '%s\n' "${machines[@]}") == *"$machine"* ]] ||
    { echo "no Linux library for $machine in $EZU_DIST"; failed=1; }
done
echo "glibc: $checked Linux libraries checked"
[ "$failed" -eq 0 ]
