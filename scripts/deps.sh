# Sourced by the other scripts: installs the Debian packages a step needs when
# they are missing.
need_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The .NET SDK is not a Debian package: it comes with the machine. Says what is
# missing and fails when it is absent or older than the binding's net8.0 target.
need_dotnet() {
  local version
  if ! version=$(dotnet --version 2>/dev/null); then
    echo "missing: the .NET SDK 8 or later (the 'dotnet' command), which builds and tests the C# binding" >&2
    return 1
  fi
  if [ "${version%%.*}" -lt 8 ]; then
    echo "missing: the .NET SDK 8 or later; 'dotnet' is SDK $version" >&2
    return 1
  fi
  export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
}

BUILD_PACKAGES=(cmake make g++ pkg-config nlohmann-json3-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev)
TOOLS_PACKAGES=(libboost-dev libssl-dev openssl python3-websockets python3-pytest
  python3-hypothesis)
BINDINGS_PACKAGES=(mono-devel python3-pytest python3-pip python3-setuptools)
# The cross compiler brings the target's binutils, C library and libstdc++;
# GoogleTest is built from Debian's sources for the target.
ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user googletest)
# Emscripten (with its clang, lld and binaryen), GoogleTest's sources for the
# WebAssembly test build, the parser that checks the JavaScript sources for
# syntax older engines lack, the compiler that checks the package's types, the
# browser the chat page is tested in, and fonts for the CJK text and emoji in
# its screenshot.
WASM_PACKAGES=(emscripten googletest node-acorn node-typescript chromium fonts-noto-cjk fonts-noto-color-emoji)
# What scripts/release.sh builds and packs with: the cross compilers (MinGW's
# binutils bring dlltool), Emscripten, Boost and OpenSSL for the session
# library, Doxygen, zip, dpkg's tools and Python's Markdown.
RELEASE_PACKAGES=(g++-aarch64-linux-gnu g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                  emscripten libboost-dev libssl-dev doxygen zip dpkg-dev python3-markdown)
# The checks of the release's native artifacts: emulators that run the
# library's hosts, pkg-config that builds them, lintian that checks the
# Debian packages, and gdb that finds the libraries' debug files by build id.
RELEASE_NATIVE_CHECK_PACKAGES=(qemu-user wine wine64 pkg-config lintian gdb)
# The checks of the release's binding packages: the virtual environments the
# Python packages are installed in (pip, and setuptools for the sdist), the
# chat service they talk to, the browser that imports the npm package and the
# compiler that checks its types.
RELEASE_CHECK_PACKAGES=(python3-venv python3-pip python3-setuptools python3-websockets chromium
                        node-typescript)

# stage_target_packages ARCH DIR PACKAGE...: unpacks Debian's packages for
# another architecture into DIR (DIR/usr/include, DIR/usr/lib/<triplet>) for a
# cross build to link against, without installing them: an installed foreign
# C library (which libssl3:arm64 would pull in) takes the place of the cross
# compiler's under qemu-user and breaks the emulated programs. dpkg learns the
# architecture so that apt can fetch its packages; nothing else changes. The
# packages' shlibs and symbols files are joined in DIR/DEBIAN/, as in a package
# build tree, so that dpkg-shlibdeps -SDIR computes dependencies on their
# libraries.
stage_target_packages() {
  local arch=$1 dir=$2
  shift 2
  [ -f "$dir/.staged" ] && [ "$(cat "$dir/.staged")" = "$*" ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    "${sudo[@]}" dpkg --add-architecture "$arch"
    "${sudo[@]}" apt-get update -qq
  fi
  local downloads
  downloads=$(mktemp -d)
  chmod 755 "$downloads"  # apt fetches as its own user
  local package
  for package in "$@"; do
    (cd "$downloads" && apt-get download -qq "$package:$arch") ||
      { "${sudo[@]}" apt-get update -qq && (cd "$downloads" && apt-get download -qq "$package:$arch"); } ||
      { echo "stage_target_packages: cannot fetch $package:$arch" >&2; rm -rf "$downloads"; return 1; }
  done
  rm -rf "$dir"
  mkdir -p "$dir/DEBIAN"
  local deb control file
  for deb in "$downloads"/*.deb; do
    dpkg-deb -x "$deb" "$dir"
    control=$downloads/control
    rm -rf "$control"
    dpkg-deb -e "$deb" "$control"
    for file in shlibs symbols; do
      [ ! -f "$control/$file" ] || cat "$control/$file" >>"$dir/DEBIAN/$file"
    done
  done
  rm -rf "$downloads"
  echo "$*" >"$dir/.staged"
}
