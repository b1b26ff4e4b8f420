#!/usr/bin/env bash
# The per-platform archives: a .tar.gz for each Linux and a .zip for Windows,
# each holding one directory named for the archive, a prefix to use as it is.
# The Linux ones carry the session library too, with examples/session_host.c.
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
}

# The README's part on the session library, in the archives that carry it.
write_session_readme() {
  local dir=$1
  cat >>"$dir/README.md" <<README

## The session library

The WebSocket connection in the box, over the library above:

- \`include/ezu_chat_session.h\`: its C API; \`include/ezu_chat_session.hpp\`: the C++17 wrapper.
- \`lib/\`: \`libezu_chat_session.so.$EZU_VERSION\` with its links
  \`libezu_chat_session.so.${EZU_VERSION%%.*}\` and \`libezu_chat_session.so\`. It finds
  \`libezu_chat.so.${EZU_VERSION%%.*}\` beside itself, carries its C++ runtime, and needs
  OpenSSL 3 (\`libssl.so.3\`, \`libcrypto.so.3\`), \`libgcc_s.so.1\` and glibc: Debian 12,
  Ubuntu 22.04 or later.
- CMake: link \`ezu_chat::session\`; pkg-config: \`ezu_chat_session\`.
- \`examples/session_host.c\`: the shortest complete host. With the token in
  \`EZU_CHAT_TOKEN\`, \`session_host URL CHANNEL TEXT\` says TEXT in CHANNEL.
  Built here, with the run path that finds \`lib/\` (or run it with
  \`LD_LIBRARY_PATH\` set to \`lib/\`):

      export PKG_CONFIG_PATH=\$PWD/lib/pkgconfig
      cc examples/session_host.c \$(pkg-config --cflags --libs ezu_chat_session) \\
        -Wl,-rpath,\$PWD/lib -o session_host
README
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
  mkdir -p "$EZU_WORK/$name/examples"
  cp examples/session_host.c "$EZU_WORK/$name/examples/"
  write_session_readme "$EZU_WORK/$name"
  reproducible_tar_gz "$EZU_WORK" "$name" "$EZU_DIST/$name.tar.gz"
done

# Windows: the DLL with an import library for each toolchain. MinGW's linker
# wrote the stage's; MSVC gets one made by dlltool from the module-definition
# file, which also lets MSVC's lib.exe make it again.
name=ezu_chat-$EZU_VERSION-windows-x86_64
dir=$EZU_WORK/$name
prepare "$name" windows-x86_64
mv "$dir/lib/ezu_chat.lib" "$dir/lib/libezu_chat.dll.a"
# Relative paths: dlltool writes the paths of its temporary files into the library.
(cd "$EZU_WORK" && x86_64-w64-mingw32-dlltool --deterministic-libraries --temp-prefix dlltool \
  --input-def "$name/lib/ezu_chat.def" --dllname ezu_chat.dll --output-lib "$name/lib/ezu_chat.lib")
write_readme "$dir" "Windows x86_64" \
  "\`bin/ezu_chat.dll\`: the library, which needs no DLL beyond Windows' own. \`lib/ezu_chat.lib\`: its import library for MSVC (and MinGW); \`lib/libezu_chat.dll.a\`: the one MinGW's linker wrote; \`lib/ezu_chat.def\`: the export list."
reproducible_zip "$EZU_WORK" "$name" "$EZU_DIST/$name.zip"
