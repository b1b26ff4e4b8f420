#!/usr/bin/env bash
# Checks the Windows archive from the archive alone, unpacked in a temporary
# place: its files, the export lists of the DLL and of the MSVC import
# library, the DLL's version resource, then the consumer hosts of
# tests/consumer (C, and C++ through ezu_chat.hpp) linked by MinGW against
# lib/libezu_chat.dll.a and run under Wine, with the DLL beside them.
set -euo pipefail
cd "$(dirname "$0")/../.."
tmp=$(mktemp -d)
# A Wine prefix of its own, whose server alone is stopped at the end.
export WINEPREFIX=$tmp/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver --kill >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT

name=ezu_chat-$EZU_VERSION-windows-x86_64
prefix=$tmp/$name
unzip -q "$EZU_DIST/$name.zip" -d "$tmp"
for file in LICENSE README.md bin/ezu_chat.dll lib/ezu_chat.lib lib/libezu_chat.dll.a \
    lib/ezu_chat.def include/ezu_chat.h include/ezu_chat.hpp \
    lib/cmake/ezu_chat/ezu_chatConfig.cmake; do
  [ -f "$prefix/$file" ] || { echo "missing: $file"; exit 1; }
done

expected=$(sort cmake/exports.txt)
echo "-- the DLL's export table"
diff <(echo "$expected") <(x86_64-w64-mingw32-objdump -p "$prefix/bin/ezu_chat.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[ *[0-9]+\]/ { print $NF }' | sort)
echo "-- lib/ezu_chat.lib names the same functions"
diff <(echo "$expected") <(x86_64-w64-mingw32-nm "$prefix/lib/ezu_chat.lib" |
  sed -n 's/^.* I __imp_//p' | sort)
echo "-- the DLL needs no DLL beyond Windows' own"
x86_64-w64-mingw32-objdump -p "$prefix/bin/ezu_chat.dll" | sed -n 's/^\tDLL Name: //p' |
  grep -viE '^(kernel32|msvcrt|advapi32|user32|ws2_32|ucrtbase|api-ms-win-.*)\.dll$' &&
  { echo "the DLL imports the DLLs above"; exit 1; }

echo "-- the DLL's version resource gives the release's version"
resource=$(x86_64-w64-mingw32-windres -i "$prefix/bin/ezu_chat.dll" -O rc) ||
  { echo "the DLL has no resources"; exit 1; }
for line in "FILEVERSION ${EZU_VERSION//./, }, 0" "PRODUCTVERSION ${EZU_VERSION//./, }, 0" \
    "VALUE \"FileVersion\", \"$EZU_VERSION\"" "VALUE \"ProductVersion\", \"$EZU_VERSION\"" \
    'VALUE "OriginalFilename", "ezu_chat.dll"'; do
  grep -qF "$line" <<<"$resource" || { echo "the version resource lacks: $line"; echo "$resource"; exit 1; }
done

echo "-- MinGW hosts linked against lib/libezu_chat.dll.a"
cp "$prefix/bin/ezu_chat.dll" "$tmp/"
x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror -I"$prefix/include" \
  tests/consumer/consumer.c "$prefix/lib/libezu_chat.dll.a" -o "$tmp/consumer.exe"
x86_64-w64-mingw32-g++-posix -std=c++17 -Wall -Wextra -Werror -static -I"$prefix/include" \
  tests/consumer/consumer.cpp "$prefix/lib/libezu_chat.dll.a" -o "$tmp/consumer_cpp.exe"

# Wine is set up once for both runs.
wine=/usr/lib/wine/wine64
mkdir -p "$WINEPREFIX"
wineserver --persistent </dev/null >/dev/null 2>&1
"$wine" wineboot --init </dev/null >/dev/null 2>&1
"$wine" "$tmp/consumer.exe" </dev/null
"$wine" "$tmp/consumer_cpp.exe" </dev/null
