#!/usr/bin/env bash
# build_id.sh FILE: the GNU build id of an ELF file or a PE DLL, in hex, the
# name under which its debug file is looked up (.build-id/xx/yyyy.debug).
# For a PE file it is the signature of its CodeView record, which MinGW's
# linker writes for --build-id and which gdb reads as the build id.
set -euo pipefail
file=$1
case $(head -c 2 "$file") in
  MZ) id=$(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/.*(format RSDS signature \([0-9a-f]*\) age.*/\1/p') ;;
  *) id=$(readelf -n "$file" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p') ;;
esac
[ -n "$id" ] || { echo "build_id.sh: $file has no build id" >&2; exit 1; }
echo "$id"
