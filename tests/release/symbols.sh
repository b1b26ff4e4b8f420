#!/usr/bin/env bash
# Checks the debug information of every native library the release ships, in
# the per-platform archives and the Debian packages: the platform's debug
# archive holds, under usr/lib/debug/.build-id/, a debug file named for the
# library's build id that carries that build id and DWARF, the library itself
# carries none and links to that file by name; and the debug file names the
# function, source file and line of the library's first export at the address
# the library exports it at (addr2line), as gdb does when it finds the file by
# the build id alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source_prefix=/usr/src/ezu_chat-$EZU_VERSION/

# export_address LIBRARY TOOLS NAME: the address the library exports NAME at,
# as its debug file knows it (for a DLL: the image base plus its RVA).
export_address() {
  local library=$1 tools=$2 name=$3 table
  case $library in
    *.dll)
      table=$("${tools}objdump" -p "$library")
      local base rva
      base=$(awk '$1 == "ImageBase" { print $2 }' <<<"$table")
      rva=$(awk -v name="$name" '
        /^Export Address Table --/ { table = 1; next }
        /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
        /^$/ { table = 0; names = 0 }
        table && $6 == "Export" { gsub(/[][]/, "", $2); rva[$2 + 0] = $5 }
        names && $3 == name { gsub(/[][]/, "", $2); print rva[$2 + 0] }' <<<"$table")
      [ -z "$base" ] || [ -z "$rva" ] || printf '0x%x\n' $((0x$base + 0x$rva)) ;;
    *) "${tools}nm" -D --defined-only "$library" | awk -v name="$name" '$3 == name { print "0x" $1 }' ;;
  esac
}

# sections FILE TOOLS: the names of the file's sections.
sections() {
  local tools=$2
  "${tools}objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'
}

# check_library LIBRARY DEBUG_ROOT TOOLS
check_library() {
  local library=$1 debug_root=$2 tools=$3
  echo "-- ${library#"$tmp/"}"
  local id debug
  id=$(scripts/release/lib/build_id.sh "$library")
  debug=$debug_root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -f "$debug" ] || { echo "no debug file for build id $id"; return 1; }
  [ "$(scripts/release/lib/build_id.sh "$debug")" = "$id" ] ||
    { echo "the debug file has another build id than the library"; return 1; }
  sections "$debug" "$tools" | grep -qx .debug_info || { echo "the debug file holds no DWARF"; return 1; }
  ! sections "$library" "$tools" | grep -q '^\.debug_' ||
    { echo "the library carries debug information"; return 1; }
  "${tools}objcopy" --dump-section ".gnu_debuglink=$tmp/debuglink" "$library" "$tmp/copy"
  [ "$(tr '\0' '\n' <"$tmp/debuglink" | head -n 1)" = "$(basename "$debug")" ] ||
    { echo "the library links to another debug file than $(basename "$debug")"; return 1; }

  # The library's first export, resolved from the debug file at the address
  # the library gives: the function, and a line of the source that defines it.
  local exports=cmake/exports.txt name address where file line
  [[ $(basename "$library") != *session* ]] || exports=session/exports.txt
  name=$(head -n 1 "$exports")
  address=$(export_address "$library" "$tools" "$name")
  [ -n "$address" ] || { echo "the library does not export $name"; return 1; }
  where=$("${tools}addr2line" -f -e "$debug" "$address" | sed 's/ (discriminator [0-9]*)$//')
  echo "$name at $address: $(tr '\n' ' ' <<<"$where")"
  [ "$(head -n 1 <<<"$where")" = "$name" ] || { echo "addr2line names another function"; return 1; }
  file=$(tail -n 1 <<<"$where") line=${file##*:} file=${file%:*}
  [[ $file == "$source_prefix"* ]] || { echo "the source is not named under $source_prefix"; return 1; }
  file=${file#"$source_prefix"}
  [ -f "$file" ] && sed -n "${line}p" "$file" | grep -q "\b$name(" ||
    { echo "$file:$line does not define $name"; return 1; }

  # gdb, given the archive's usr/lib/debug as its debug-file-directory, finds
  # the debug file by the build id and names the same place.
  gdb -batch -nx -iex "set debug-file-directory $debug_root/usr/lib/debug" \
    -ex "info line $name" "$library" 2>&1 | tee "$tmp/gdb" | grep -q "^Line $line of \"$source_prefix$file\"" ||
    { cat "$tmp/gdb"; echo "gdb does not find $name at $file:$line"; return 1; }
}

# check_platform PLATFORM TOOLS ARCHIVE DEBUG_ARCHIVE DEB...: every library of
# the archive and of the Debian packages against the debug archive.
check_platform() {
  local platform=$1 tools=$2 archive=$3 debug_archive=$4
  shift 4
  echo "== $platform"
  local dir=$tmp/$platform debug_root
  mkdir -p "$dir/files" "$dir/debug"
  for file in "$archive" "$debug_archive"; do
    [ -f "$EZU_DIST/$file" ] || { echo "missing: $file"; return 1; }
  done
  case $archive in
    *.zip) unzip -q "$EZU_DIST/$archive" -d "$dir/files"; unzip -q "$EZU_DIST/$debug_archive" -d "$dir/debug" ;;
    *) tar -xzf "$EZU_DIST/$archive" -C "$dir/files"; tar -xzf "$EZU_DIST/$debug_archive" -C "$dir/debug" ;;
  esac
  local deb
  for deb in "$@"; do dpkg-deb -x "$deb" "$dir/files/$(basename "$deb")"; done
  debug_root=$dir/debug/${debug_archive%.*}
  debug_root=${debug_root%.tar}
  local library found=0
  while IFS= read -r -d '' library; do
    check_library "$library" "$debug_root" "$tools"
    found=1
  done < <(find "$dir/files" -type f \( -name '*.so.*' -o -name '*.dll' \) -print0 | sort -z)
  [ "$found" = 1 ] || { echo "no library in $archive"; return 1; }
}

prefix=ezu_chat-$EZU_VERSION
check_platform linux-x86_64 "" "$prefix-linux-x86_64.tar.gz" "$prefix-linux-x86_64-debug.tar.gz" \
  "$EZU_DIST"/*_amd64.deb
check_platform linux-aarch64 aarch64-linux-gnu- "$prefix-linux-aarch64.tar.gz" \
  "$prefix-linux-aarch64-debug.tar.gz" "$EZU_DIST"/*_arm64.deb
check_platform windows-x86_64 x86_64-w64-mingw32- "$prefix-windows-x86_64.zip" \
  "$prefix-windows-x86_64-debug.zip"
echo "symbols: every library's debug file matches it"
