#!/usr/bin/env bash
# The per-platform archives: a .tar.gz for each Linux and a .zip for Windows,
# each holding one directory named for the archive, a prefix to use as it is.
# Each carries the session library too, with examples/session_host.c.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/release/lib/reproducible.sh

# The archive's README: what it holds and how a build finds it.
write_readme() {
  local dir=$1 platform=$2 library=$3
  cat >"$dir/README.md" <<README
# ezu_chat $EZU_VERSION for $platform

The native client library of the Ezu game text chat, built in Release.

- \`include/ezu_chat.h\`: the C API; \`include/ezu_chat.hpp\`: the C++17 wrapper.
- $library
- \`lib/cmake/ezu_chat/\`: the CMake package, for \`find_package(ezu_chat)\` with
  \`CMAKE_PREFIX_PATH\` set to this directory; link \`ezu_chat::ezu_chat\`.
- \`lib/pkgconfig/ezu_chat.pc\`: for \`pkg-config\` with \`PKG_CONFIG_PATH\` set to
  that directory.

The library is under the licence in LICENSE. THIRD_PARTY_NOTICES.md holds the
licences of the code of others compiled into it, and CHANGELOG.md what each
version brings.
README
  [ ! -f "$dir/lib/libezu_chat.a" ] || write_static_readme "$dir"
  cat >>"$dir/README.md" <<README

## Debug information

The libraries ship without it. \`$(basename "$dir")-debug\` (beside this
archive) holds their line tables and symbols, each debug file named for its
library's build id under \`usr/lib/debug/.build-id/\`: point gdb's
\`debug-file-directory\` at its \`usr/lib/debug\`, or give an address to
\`addr2line -e\` with the debug file. Its README has the details.
README
}

# The README's part on the static library, in the archives that carry it.
write_static_readme() {
  local dir=$1
  cat >>"$dir/README.md" <<README

## The static library

\`lib/libezu_chat.a\` links the library into the host's own program, which
then needs no \`libezu_chat.so\`. The host links its own C++ runtime with it
(libstdc++ of GCC 12 or later, and glibc 2.32 or later where it builds); the
archive makes only the C API global, so the library's inner names meet none
of the host's.

- CMake: link \`ezu_chat::ezu_chat_static\`, which brings the C++ runtime
  along, for a project in C as well.
- pkg-config: \`pkg-config --static --libs ezu_chat\` adds \`-lstdc++ -lm\`. The
  linker takes \`libezu_chat.so\` for \`-lezu_chat\` where both lie side by
  side: link with \`-static\`, or set it apart: \`-Wl,-Bstatic -lezu_chat -Wl,-Bdynamic\`.
README
}

# write_session_readme DIR LIBRARY BUILD: the README's part on the session
# library, in the archives that carry it: LIBRARY says what its files are and
# what it needs, BUILD how the example is built there.
write_session_readme() {
  local dir=$1 library=$2 build=$3
  cat >>"$dir/README.md" <<README

## The session library

The WebSocket connection in the box, over the library above:

- \`include/ezu_chat_session.h\`: its C API; \`include/ezu_chat_session.hpp\`: the C++17 wrapper.
$library
- CMake: link \`ezu_chat::session\`; pkg-config: \`ezu_chat_session\`.
- \`examples/session_host.c\`: the shortest complete host. With the token in
  \`EZU_CHAT_TOKEN\`, \`session_host URL CHANNEL TEXT\` says TEXT in CHANNEL.
$build
README
}

# add_session_example DIR: the shortest complete host, which the README shows
# built.
add_session_example() {
  mkdir -p "$1/examples"
  cp examples/session_host.c "$1/examples/"
}

# A directory of its own for each archive: the stage's files with the
# licence, the third parties' notices and the changelog.
prepare() {
  local name=$1 stage=$2
  local dir=$EZU_WORK/$name
  mkdir -p "$dir"
  cp -R "$EZU_STAGE/$stage/." "$dir/"
  cp LICENSE THIRD_PARTY_NOTICES.md CHANGELOG.md "$dir/"
}

for arch in x86_64 aarch64; do
  name=ezu_chat-$EZU_VERSION-linux-$arch
  prepare "$name" "linux-$arch"
  write_readme "$EZU_WORK/$name" "Linux $arch" \
    "\`lib/\`: the shared library \`libezu_chat.so.$EZU_VERSION\` with its links \`libezu_chat.so.${EZU_VERSION%%.*}\` and \`libezu_chat.so\`. It carries its C++ runtime and needs glibc 2.17 or later."
  add_session_example "$EZU_WORK/$name"
  write_session_readme "$EZU_WORK/$name" "\
- \`lib/\`: \`libezu_chat_session.so.$EZU_VERSION\` with its links
  \`libezu_chat_session.so.${EZU_VERSION%%.*}\` and \`libezu_chat_session.so\`. It finds
  \`libezu_chat.so.${EZU_VERSION%%.*}\` beside itself, carries its C++ runtime, and needs
  OpenSSL 3 (\`libssl.so.3\`, \`libcrypto.so.3\`), \`libgcc_s.so.1\` and glibc: Debian 12,
  Ubuntu 22.04 or later." "\
  Built here, with the run path that finds \`lib/\` (or run it with
  \`LD_LIBRARY_PATH\` set to \`lib/\`):

      export PKG_CONFIG_PATH=\$PWD/lib/pkgconfig
      cc examples/session_host.c \$(pkg-config --cflags --libs ezu_chat_session) \\
        -Wl,-rpath,\$PWD/lib -o session_host"
  reproducible_tar_gz "$EZU_WORK" "$name" "$EZU_DIST/$name.tar.gz"
done

# Windows: each DLL with an import library for each toolchain. MinGW's linker
# wrote the stage's; MSVC gets one made by dlltool from the module-definition
# file, which also lets MSVC's lib.exe make it again.
name=ezu_chat-$EZU_VERSION-windows-x86_64
dir=$EZU_WORK/$name
prepare "$name" windows-x86_64
for library in ezu_chat ezu_chat_session; do
  mv "$dir/lib/$library.lib" "$dir/lib/lib$library.dll.a"
  # Relative paths: dlltool writes the paths of its temporary files into the library.
  (cd "$EZU_WORK" && x86_64-w64-mingw32-dlltool --deterministic-libraries --temp-prefix dlltool \
    --input-def "$name/lib/$library.def" --dllname "$library.dll" --output-lib "$name/lib/$library.lib")
done
add_session_example "$dir"
write_readme "$dir" "Windows x86_64" \
  "\`bin/ezu_chat.dll\`: the library, which needs no DLL beyond Windows' own. \`lib/ezu_chat.lib\`: its import library for MSVC (and MinGW); \`lib/libezu_chat.dll.a\`: the one MinGW's linker wrote; \`lib/ezu_chat.def\`: the export list."
write_session_readme "$dir" "\
- \`bin/ezu_chat_session.dll\`: the library, over WinHTTP. It needs Windows 8 or later,
  \`ezu_chat.dll\` beside it, and no DLL beyond Windows' own: \`winhttp.dll\`,
  \`ws2_32.dll\`, \`bcrypt.dll\`, \`crypt32.dll\`, \`kernel32.dll\` and \`msvcrt.dll\`
  (its C++ runtime is linked in). Certificates are checked against the system's
  store alone (\`ca_file\` and \`ca_pem\` are refused); a proxy that needs
  credentials is not supported.
- \`lib/ezu_chat_session.lib\`: its import library for MSVC (and MinGW);
  \`lib/libezu_chat_session.dll.a\`: the one MinGW's linker wrote;
  \`lib/ezu_chat_session.def\`: the export list.
- MSVC: add \`include\` to the include directories, link \`lib\\ezu_chat_session.lib\`
  and \`lib\\ezu_chat.lib\` (Linker > Input > Additional Dependencies), and copy
  \`bin\\ezu_chat_session.dll\` and \`bin\\ezu_chat.dll\` beside the game's \`.exe\`." "\
  Built here with MSVC or with MinGW, then run with both DLLs beside it:

      cl /Iinclude examples\\session_host.c lib\\ezu_chat_session.lib
      gcc -Iinclude examples/session_host.c lib/libezu_chat_session.dll.a -o session_host.exe"
reproducible_zip "$EZU_WORK" "$name" "$EZU_DIST/$name.zip"
