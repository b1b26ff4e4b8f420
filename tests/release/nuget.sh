#!/usr/bin/env bash
# The NuGet package, as a user takes it: its entries are checked (every build,
# the native library of each platform, README, licence, version); then new
# console projects add it from a local folder source: two copies of the
# sample WebSocket host built from it chat through the local chat service, and
# the console session host says a line there, is refused, is given a bad URL
# and outlives a half-open connection, the .NET host finding the native
# library in the package's runtimes/ folder by itself.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
need_packages "${RELEASE_CHECK_PACKAGES[@]}"
need_dotnet
package=$EZU_DIST/Ezu.Chat.$EZU_VERSION.nupkg
. tests/release/support/listeners.sh
. tests/release/support/session_host.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/ezu-release-nuget.XXXXXX")
trap 'stop_listeners; rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

/usr/bin/python3 - "$package" "$EZU_VERSION" <<'PY'
import re, sys, zipfile
package, version = sys.argv[1], sys.argv[2]
names = set(zipfile.ZipFile(package).namelist())
wanted = {"lib/netstandard2.0/Ezu.Chat.dll", "lib/net8.0/Ezu.Chat.dll", "lib/net9.0/Ezu.Chat.dll",
          "README.md", "LICENSE",
          "runtimes/linux-x64/native/libezu_chat.so", "runtimes/linux-arm64/native/libezu_chat.so",
          "runtimes/win-x64/native/ezu_chat.dll", "Ezu.Chat.nuspec"}
missing = wanted - names
nuspec = zipfile.ZipFile(package).read("Ezu.Chat.nuspec").decode("utf-8-sig")
found = re.search(r"<version>([^<]*)</version>", nuspec).group(1)
if missing or found != version or '<license type="expression">MIT</license>' not in nuspec:
    sys.exit(f"{package}: missing {sorted(missing)}, version {found}, nuspec:\n{nuspec}")
# The README is the users' page, not the source tree's developer page.
if "ctest" in zipfile.ZipFile(package).read("README.md").decode("utf-8"):
    sys.exit(f"{package}: README.md is the developer page (it says ctest)")
print(f"nuget: {len(names)} entries, version {found}")
PY

# new_app NAME SOURCE...: a new console project NAME in $work/NAME that adds
# the package from the local folder source alone (every other source cleared)
# and builds into $work/NAME/out, warnings as errors.
new_app() {
  local name=$1 dir=$work/$1
  shift
  mkdir -p "$dir"
  cp "$@" "$dir/"
  cat >"$dir/nuget.config" <<XML
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <clear />
    <add key="local" value="$work/source" />
  </packageSources>
</configuration>
XML
  cat >"$dir/$name.csproj" <<XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net$(dotnet --version | cut -d. -f1).0</TargetFramework>
    <TreatWarningsAsErrors>true</TreatWarningsAsErrors>
  </PropertyGroup>
</Project>
XML
  (cd "$dir" && dotnet add package Ezu.Chat --version "$EZU_VERSION" >"$dir/add.log" &&
    dotnet build --configuration Release --nologo --output "$dir/out" >"$dir/build.log") ||
    { cat "$dir"/*.log >&2; return 1; }
}

mkdir -p "$work/source"
cp "$package" "$work/source/"
# A package cache of its own: an Ezu.Chat of the same version cached earlier is not used.
export NUGET_PACKAGES=$work/packages
new_app ChatApp bindings/csharp/Samples~/WebSocketHost/*.cs
/usr/bin/python3 bindings/csharp/Tests~/host_chat.py tools/service/ezu_service.py dotnet "$work/ChatApp/out/ChatApp.dll"

# The console session host, which the package does not ship, built from the
# tree against it: the .NET host picks the net9.0 build, whose session gives
# up a half-open connection by itself (within the default DeadAfterMs: about
# 28.5 s, most of this check).
new_app SessionHost bindings/csharp/Samples~/SessionHost/Program.cs
start_chat_service "$work/service.log"
check_session_host "$work/SessionHost/out/SessionHost" "$work/SessionHost"
stop_listeners
/usr/bin/python3 bindings/csharp/Tests~/session_host.py --half-open tools/service/ezu_service.py \
  "$work/SessionHost/out/SessionHost"
echo "3 passed, 0 failed"
