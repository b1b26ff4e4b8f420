#!/usr/bin/env bash
# The debug information of the shipped native libraries, an archive for each
# platform whose stage holds some: ezu_chat-VERSION-PLATFORM-debug.tar.gz (a
# .zip for Windows), holding one directory named for the archive with
# usr/lib/debug/.build-id/xx/yyyy.debug, the layout gdb, lldb and debuginfod
# look a library's debug file up in by its build id: that usr/lib/debug is a
# debug-file-directory as it is, and the usr/ tree unpacked at / installs it
# where they look by default.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/release/lib/reproducible.sh

# write_debug_readme DIR PLATFORM: what the archive holds, library by library.
write_debug_readme() {
  local dir=$1 platform=$2 library id
  {
    cat <<README
# ezu_chat $EZU_VERSION for $platform: debug information

The line tables and symbols of the libraries of ezu_chat-$EZU_VERSION-$platform,
which ship without them, each in the file named for the library's build id:

README
    while IFS= read -r -d '' library; do
      id=$(scripts/release/lib/build_id.sh "$library")
      printf -- '- `%s`: `usr/lib/debug/.build-id/%s/%s.debug`\n' \
        "${library#"$EZU_STAGE/$platform/"}" "${id:0:2}" "${id:2}"
    done < <(find "$EZU_STAGE/$platform" -type f \( -name '*.so.*' -o -name '*.dll' \) -print0 | sort -z)
    cat <<README

To name the function, file and line of an address in a crash report, give
the library's offset to addr2line with the debug file, or point gdb's
\`debug-file-directory\` at this directory's \`usr/lib/debug\`:

    addr2line -f -C -e usr/lib/debug/.build-id/xx/yyyy.debug 0xOFFSET
    gdb -iex "set debug-file-directory \$PWD/usr/lib/debug" LIBRARY

The debug files are DWARF, for gdb, lldb and binutils; MSVC's debuggers read
PDB files alone and cannot use them. The libraries are under the licence in
LICENSE; THIRD_PARTY_NOTICES.md holds the licences of the code of others
compiled into them, and CHANGELOG.md what each version brings.
README
  } >"$dir/README.md"
}

for debug in "$EZU_STAGE"/debug/*; do
  platform=$(basename "$debug")
  name=ezu_chat-$EZU_VERSION-$platform-debug
  dir=$EZU_WORK/$name
  mkdir -p "$dir"
  cp -R "$debug/." "$dir/"
  cp LICENSE THIRD_PARTY_NOTICES.md CHANGELOG.md "$dir/"
  write_debug_readme "$dir" "$platform"
  case $platform in
    windows-*) reproducible_zip "$EZU_WORK" "$name" "$EZU_DIST/$name.zip" ;;
    *) reproducible_tar_gz "$EZU_WORK" "$name" "$EZU_DIST/$name.tar.gz" ;;
  esac
done
