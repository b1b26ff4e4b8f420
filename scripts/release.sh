#!/usr/bin/env bash
# Builds a release from this tree into dist/: the library for every platform,
# then every package made from it, then dist/SHA256SUMS.
#
# How the pieces fit together:
# - The version has one source: project(ezu_chat VERSION x.y.z) in
#   CMakeLists.txt. It is exported as EZU_VERSION. SOURCE_DATE_EPOCH is the
#   time of the commit checked out (git log -1 --format=%ct) unless already
#   set, and is exported; every timestamp in an artifact is that time.
#   EZU_COMMIT, the commit that packages record, is that of HEAD unless
#   already set, and is exported.
# - The library alone (no tests, tools, examples or bindings) is built in
#   Release for each platform and installed (cmake --install) into a stage,
#   a prefix holding include/ (both headers), lib/ (bin/ for the DLL),
#   lib/cmake/ezu_chat/ and lib/pkgconfig/:
#     $EZU_STAGE/linux-x86_64     shared library, and the session library
#                                 libezu_chat_session (its two headers, its
#                                 CMake target and .pc file)
#     $EZU_STAGE/linux-aarch64    the same (cmake/aarch64-linux-gnu.cmake)
#     $EZU_STAGE/arm64-packages   Debian's arm64 OpenSSL, C library and libgcc
#                                 unpacked, not installed (stage_target_packages
#                                 in scripts/deps.sh): the session library is
#                                 linked against its OpenSSL, and the arm64
#                                 Debian packages' dependencies are computed
#                                 from its shlibs and symbols files
#     $EZU_STAGE/windows-x86_64   bin/ezu_chat.dll, lib/ezu_chat.lib (MinGW),
#                                 and the session library over WinHTTP:
#                                 bin/ezu_chat_session.dll,
#                                 lib/ezu_chat_session.lib (MinGW), its .def,
#                                 headers, CMake target and .pc file
#   plus the Linux libraries laid out as Debian installs them:
#     $EZU_STAGE/debian-amd64/usr, $EZU_STAGE/debian-arm64/usr
#   The Linux stages also hold the static library lib/libezu_chat.a
#   (EZU_BUILD_STATIC, cmake/static_library.cmake). The native libraries are
#   built with line tables (-g1) and stripped when staged: the debug
#   information of each shared library and DLL goes to
#     $EZU_STAGE/debug/PLATFORM/usr/lib/debug/.build-id/xx/yyyy.debug
#   named by the library's build id (split_debug below).
#   EZU_STAGE is the absolute path of build/release/stage.
# - Then every packer scripts/release/<name>.sh runs, in sorted order, with
#   EZU_VERSION, SOURCE_DATE_EPOCH, EZU_STAGE, EZU_DIST (absolute path of
#   dist/) and EZU_WORK (build/release/work/<name>, empty, its own scratch
#   directory) in its environment. A packer reads the stages and the source
#   tree, writes only into EZU_DIST, and exits non-zero on failure.
# - Last, dist/SHA256SUMS lists the checksum of every file in dist/.
# - The checks of the artifacts, tests/release/<name>.sh, each take EZU_DIST
#   and EZU_VERSION from the environment and exit non-zero on failure; the
#   stage scripts/ci/45-release.sh runs this script and then each of them.
# Two runs from the same commit give byte-identical artifacts, wherever the
# tree lies.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
umask 022
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${RELEASE_PACKAGES[@]}"

EZU_VERSION=$(sed -n 's/^project(ezu_chat VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$EZU_VERSION" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
    { echo "release: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
  echo "release: warning: the tree has uncommitted changes" >&2
fi
if [ -z "${EZU_COMMIT:-}" ]; then
  EZU_COMMIT=$(git rev-parse HEAD) ||
    { echo "release: not a git checkout: set EZU_COMMIT" >&2; exit 1; }
fi
export EZU_VERSION SOURCE_DATE_EPOCH EZU_COMMIT
export EZU_STAGE=$root/build/release/stage EZU_DIST=$root/dist
export TZ=UTC LC_ALL=C.UTF-8
jobs=$(nproc)
echo "release: ezu_chat $EZU_VERSION, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

rm -rf build/release dist
mkdir -p "$EZU_STAGE" "$EZU_DIST" build/release/logs

# build_platform PLATFORM SESSION CMAKE...: builds the library (and the
# session library when SESSION is ON) for one platform with the CMake command
# given and installs it into its stage, its debug information split off. The
# tree's own path is mapped away so that nothing built records where it lay,
# the debug information included.
build_platform() {
  local platform=$1 session=$2
  shift 2
  local build=build/release/$platform
  # Line tables (-g1) are what a crash report's addresses need to name a
  # function, file and line (docs/releasing.md has the figures that chose
  # them over full debug information). The debug information names the
  # sources by an absolute path of their own, /usr/src/ezu_chat-VERSION/...,
  # so that no tool joins them to the directory the compiler ran in (the
  # last prefix map that matches wins). The build id names the debug file
  # that belongs to a library. Libraries are linked with the run path they
  # are installed with: one rewritten at install time would keep the length
  # of the build tree's path.
  local flags="-ffile-prefix-map=$root/=" linker_flags=-Wl,--build-id=sha1
  local debug_flags=" -g1 -fdebug-prefix-map=$root/=/usr/src/ezu_chat-$EZU_VERSION/"
  case $platform in
    windows-*) linker_flags="-Wl,--build-id -Wl,--no-insert-timestamp" ;;
  esac
  flags+=$debug_flags
  "$@" -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DEZU_WERROR=ON \
    -DEZU_BUILD_TESTS=OFF -DEZU_BUILD_EXAMPLES=OFF -DEZU_BUILD_TOOLS=OFF -DEZU_BUILD_SESSION="$session" \
    -DEZU_BUILD_BINDINGS=OFF -DEZU_BUILD_BENCH=OFF -DEZU_BUILD_STATIC=ON \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$linker_flags" -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON
  cmake --build "$build" -j "$jobs"
  cmake --install "$build" --prefix "$EZU_STAGE/$platform"
  split_debug "$EZU_STAGE/$platform" "$platform"
}

# split_debug PREFIX PLATFORM: moves the debug information of every shared
# library and DLL installed under PREFIX to
# $EZU_STAGE/debug/PLATFORM/usr/lib/debug/.build-id/, where gdb, lldb and
# debuginfod look a library's up by its build id, and links each library to
# its debug file (.gnu_debuglink, which also checks the file's CRC). Static
# archives lose their debug information and compiler notes, as Debian's own
# do.
split_debug() {
  # ELF debug files are compressed (zlib, which every reader of them takes);
  # PE has no compressed sections.
  local prefix=$1 platform=$2 tools= compress=(--compress-debug-sections=zlib)
  case $platform in
    windows-*) tools=x86_64-w64-mingw32- compress=() ;;
    linux-aarch64) tools=aarch64-linux-gnu- ;;
  esac
  local library id debug
  while IFS= read -r -d '' library; do
    id=$(scripts/release/lib/build_id.sh "$library")
    debug=$EZU_STAGE/debug/$platform/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    mkdir -p "$(dirname "$debug")"
    "${tools}objcopy" --only-keep-debug "${compress[@]}" "$library" "$debug"
    "${tools}objcopy" --strip-all --add-gnu-debuglink="$debug" "$library"
  done < <(find "$prefix" -type f \( -name '*.so.*' -o -name '*.dll' \) -print0 | sort -z)
  find "$prefix" -type f -name '*.a' -exec "${tools}objcopy" -D --strip-debug --remove-section=.comment {} \;
}

# The same library installed under /usr with Debian's multiarch directory:
# only the install rules are configured again, nothing is rebuilt.
stage_debian() {
  local platform=$1 arch=$2 multiarch=$3
  local build=build/release/$platform
  cmake "$build" -DCMAKE_INSTALL_LIBDIR="lib/$multiarch"
  cmake --install "$build" --prefix "$EZU_STAGE/debian-$arch/usr"
  split_debug "$EZU_STAGE/debian-$arch/usr" "$platform"
}

toolchain=$root/cmake
# The Linux libraries carry their C++ runtime and load on older systems than
# the build machine (EZU_PORTABLE_LINUX, cmake/portable_linux.cmake).
build_linux_x86_64() {
  build_platform linux-x86_64 ON cmake -DEZU_PORTABLE_LINUX=ON
  stage_debian linux-x86_64 amd64 x86_64-linux-gnu
}
build_linux_aarch64() {
  local packages=$EZU_STAGE/arm64-packages
  stage_target_packages arm64 "$packages" libssl-dev libssl3 libc6 libgcc-s1
  build_platform linux-aarch64 ON cmake -DEZU_PORTABLE_LINUX=ON \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain/aarch64-linux-gnu.cmake" -DEZU_TARGET_PACKAGES="$packages"
  stage_debian linux-aarch64 arm64 aarch64-linux-gnu
}
build_windows_x86_64() {
  build_platform windows-x86_64 ON cmake -DCMAKE_TOOLCHAIN_FILE="$toolchain/mingw-w64-x86_64.cmake"
}

# The platforms build side by side, each logging to a file of its own that
# is shown when it fails.
pids=()
platforms=(linux_x86_64 linux_aarch64 windows_x86_64)
for platform in "${platforms[@]}"; do
  "build_$platform" >"build/release/logs/$platform.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!platforms[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "release: building ${platforms[$i]} failed:" >&2
    tail -n 40 "build/release/logs/${platforms[$i]}.log" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "release: library built for ${platforms[*]}"

for packer in scripts/release/*.sh; do
  [ -e "$packer" ] || continue
  name=$(basename "$packer" .sh)
  export EZU_WORK=$root/build/release/work/$name
  mkdir -p "$EZU_WORK"
  echo "release: $name"
  began=$SECONDS
  bash "$packer" || { echo "release: packer $name failed" >&2; exit 1; }
  echo "release: $name: $((SECONDS - began)) s"
done

(cd "$EZU_DIST" && find . -type f ! -name SHA256SUMS -printf '%P\n' | sort | xargs -r -d '\n' sha256sum >SHA256SUMS)
echo "release: dist/"
(cd "$EZU_DIST" && cat SHA256SUMS)
