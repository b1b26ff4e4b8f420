#!/usr/bin/env bash
# Checks the Windows archive from the archive alone, unpacked in a temporary
# place: its files; for each DLL its export table, the MSVC import library's
# names and the DLLs it imports; their version resources; then the consumer
# hosts of tests/consumer (C, and C++ through ezu_chat.hpp) linked by MinGW
# against lib/libezu_chat.dll.a and run under Wine, with the DLL beside them;
# last the archive's examples/session_host.c linked against
# lib/libezu_chat_session.dll.a and run under Wine, with both DLLs beside it,
# saying a line through the local chat service, which runs natively.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tests/release/support/listeners.sh
. tests/release/support/session_host.sh
tmp=$(mktemp -d)
# A Wine prefix of its own, whose server alone is stopped at the end.
export WINEPREFIX=$tmp/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'stop_listeners; wineserver --kill >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT

name=ezu_chat-$EZU_VERSION-windows-x86_64
prefix=$tmp/$name
unzip -q "$EZU_DIST/$name.zip" -d "$tmp"
for file in LICENSE README.md bin/ezu_chat.dll lib/ezu_chat.lib lib/libezu_chat.dll.a \
    lib/ezu_chat.def include/ezu_chat.h include/ezu_chat.hpp \
    lib/cmake/ezu_chat/ezu_chatConfig.cmake lib/pkgconfig/ezu_chat.pc \
    bin/ezu_chat_session.dll lib/ezu_chat_session.lib lib/libezu_chat_session.dll.a \
    lib/ezu_chat_session.def include/ezu_chat_session.h include/ezu_chat_session.hpp \
    lib/cmake/ezu_chat/ezu_chat_sessionTargets.cmake lib/pkgconfig/ezu_chat_session.pc \
    examples/session_host.c; do
  [ -f "$prefix/$file" ] || { echo "missing: $file"; exit 1; }
done

# Windows' own DLLs, which every DLL here may import.
system_dlls='kernel32|msvcrt|advapi32|user32|ws2_32|ucrtbase|api-ms-win-.*'

# check_dll NAME EXPORTS DLLS: bin/NAME.dll exports exactly the names of the
# file EXPORTS, lib/NAME.lib names the same functions, and the DLL imports
# from no DLL outside the regular expression DLLS (lowercase, without .dll).
check_dll() {
  local name=$1 exports=$2 dlls=$3 expected
  expected=$(sort "$exports")
  echo "-- $name.dll's export table"
  diff <(echo "$expected") <(x86_64-w64-mingw32-objdump -p "$prefix/bin/$name.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[ *[0-9]+\]/ { print $NF }' | sort)
  echo "-- lib/$name.lib names the same functions"
  diff <(echo "$expected") <(x86_64-w64-mingw32-nm "$prefix/lib/$name.lib" |
    sed -n 's/^.* I __imp_//p' | sort)
  echo "-- $name.dll imports only $dlls"
  ! x86_64-w64-mingw32-objdump -p "$prefix/bin/$name.dll" | sed -n 's/^\tDLL Name: //p' |
    grep -viE "^($dlls)\.dll$" || { echo "$name.dll imports the DLLs above"; return 1; }
}
check_dll ezu_chat cmake/exports.txt "$system_dlls"
check_dll ezu_chat_session session/exports.txt "$system_dlls|winhttp|bcrypt|crypt32|ezu_chat"

# check_version_resource NAME: bin/NAME.dll's version resource gives the
# release's version and the DLL's own file name.
check_version_resource() {
  local name=$1 resource line
  echo "-- $name.dll's version resource gives the release's version"
  resource=$(x86_64-w64-mingw32-windres -i "$prefix/bin/$name.dll" -O rc) ||
    { echo "$name.dll has no resources"; return 1; }
  for line in "FILEVERSION ${EZU_VERSION//./, }, 0" "PRODUCTVERSION ${EZU_VERSION//./, }, 0" \
      "VALUE \"FileVersion\", \"$EZU_VERSION\"" "VALUE \"ProductVersion\", \"$EZU_VERSION\"" \
      "VALUE \"OriginalFilename\", \"$name.dll\""; do
    grep -qF "$line" <<<"$resource" ||
      { echo "the version resource lacks: $line"; echo "$resource"; return 1; }
  done
}
check_version_resource ezu_chat
check_version_resource ezu_chat_session

echo "-- MinGW hosts linked against lib/libezu_chat.dll.a and lib/libezu_chat_session.dll.a"
cp "$prefix/bin/ezu_chat.dll" "$prefix/bin/ezu_chat_session.dll" "$tmp/"
x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror -I"$prefix/include" \
  tests/consumer/consumer.c "$prefix/lib/libezu_chat.dll.a" -o "$tmp/consumer.exe"
x86_64-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -Werror -static -I"$prefix/include" \
  tests/consumer/consumer.cpp "$prefix/lib/libezu_chat.dll.a" -o "$tmp/consumer_cpp.exe"
x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror -I"$prefix/include" \
  "$prefix/examples/session_host.c" "$prefix/lib/libezu_chat_session.dll.a" \
  -o "$tmp/session_host.exe"

# Wine is set up once for every run.
wine=/usr/lib/wine/wine64
mkdir -p "$WINEPREFIX"
wineserver --persistent </dev/null >/dev/null 2>&1
"$wine" wineboot --init </dev/null >/dev/null 2>&1
"$wine" "$tmp/consumer.exe" </dev/null
"$wine" "$tmp/consumer_cpp.exe" </dev/null

echo "-- session_host under Wine, the local chat service native"
start_chat_service "$tmp/service.log"
mkdir -p "$tmp/session_host"
check_session_host "$tmp/session_host.exe" "$tmp/session_host" "$wine"
