#!/usr/bin/env bash
# The NuGet package Ezu.Chat.VERSION.nupkg: the C# binding built for
# netstandard2.0 (Unity) and net8.0 (.NET game runtimes), with the native
# library of linux-x64, linux-arm64 and win-x64 under runtimes/<rid>/native/.
# The build is deterministic (paths mapped, no build-machine data) and NuGet
# writes its zip entries with fixed times, so the same sources and stage give
# the same bytes. The commit it records is the one release.sh names, not one
# asked of git, so that a copy of the tree without its history packs the same.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
need_dotnet
dotnet pack bindings/csharp/DotNet~/Ezu.Chat.csproj --configuration Release --nologo \
  --artifacts-path "$EZU_WORK/dotnet" --output "$EZU_WORK/package" \
  -p:Version="$EZU_VERSION" -p:EzuNativeStage="$EZU_STAGE" \
  -p:EnableSourceControlManagerQueries=false \
  -p:SourceRevisionId="$EZU_COMMIT" -p:RepositoryType=git -p:RepositoryCommit="$EZU_COMMIT" >"$EZU_WORK/pack.log" ||
  { cat "$EZU_WORK/pack.log" >&2; exit 1; }
cp "$EZU_WORK/package/Ezu.Chat.$EZU_VERSION.nupkg" "$EZU_DIST/"
echo "nuget: Ezu.Chat.$EZU_VERSION.nupkg"
