#!/usr/bin/env bash
# The NuGet package, as a user takes it: its entries are checked (both builds,
# the native library of each platform, README, licence, version); then a new
# console project adds it from a local folder source, and two copies of the
# sample host built from it chat through the local chat service, the .NET host
# finding the native library in the package's runtimes/ folder by itself.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
need_packages "${RELEASE_CHECK_PACKAGES[@]}"
need_dotnet
package=$EZU_DIST/Ezu.Chat.$EZU_VERSION.nupkg
work=$(mktemp -d "${TMPDIR:-/tmp}/ezu-release-nuget.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

/usr/bin/python3 - "$package" "$EZU_VERSION" <<'PY'
import re, sys, zipfile
package, version = sys.argv[1], sys.argv[2]
names = set(zipfile.ZipFile(package).namelist())
wanted = {"lib/netstandard2.0/Ezu.Chat.dll", "lib/net8.0/Ezu.Chat.dll", "README.md", "LICENSE",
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

mkdir -p "$work/app" "$work/source"
cp "$package" "$work/source/"
cp bindings/csharp/Samples~/WebSocketHost/*.cs "$work/app/"
cat >"$work/app/nuget.config" <<XML
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <add key="local" value="$work/source" />
  </packageSources>
</configuration>
XML
cat >"$work/app/ChatApp.csproj" <<XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net$(dotnet --version | cut -d. -f1).0</TargetFramework>
  </PropertyGroup>
</Project>
XML
# A package cache of its own: an Ezu.Chat of the same version cached earlier is not used.
export NUGET_PACKAGES=$work/packages
(cd "$work/app" && dotnet add package Ezu.Chat --version "$EZU_VERSION" >"$work/add.log" &&
  dotnet build --configuration Release --nologo --output "$work/out" >"$work/build.log") ||
  { cat "$work"/*.log >&2; exit 1; }
/usr/bin/python3 bindings/csharp/Tests~/host_chat.py tools/service/ezu_service.py dotnet "$work/out/ChatApp.dll"
echo "1 passed, 0 failed"
