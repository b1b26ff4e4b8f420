#!/usr/bin/env bash
# Builds the release a second time, from a copy of this tree at another path,
# and checks that every artifact is byte for byte the one in EZU_DIST. For an
# artifact that differs, it names the files inside that differ.
set -euo pipefail
cd "$(dirname "$0")/../.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The same commit time and commit as the first build, unless those were given:
# the copy has no history to ask.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
EZU_COMMIT=${EZU_COMMIT:-$(git rev-parse HEAD)}
export SOURCE_DATE_EPOCH EZU_COMMIT

# The files git tracks or would track, as they are in the tree: no build
# directory comes along.
copy=$tmp/second/tree/of/ezu_chat
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
  done |
  tar --null -T - -cf - | tar -xf - -C "$copy"

echo "-- second build in $copy"
if ! (unset EZU_DIST EZU_STAGE EZU_WORK; "$copy/scripts/release.sh") >"$tmp/release.log" 2>&1; then
  tail -n 60 "$tmp/release.log"
  echo "the second build failed"
  exit 1
fi

# unpack ARTIFACT DIRECTORY: the artifact's files, for comparing.
unpack() {
  mkdir -p "$2"
  case $1 in
    *.tar.gz | *.tgz) tar -xzf "$1" -C "$2" ;;
    *.zip | *.whl | *.nupkg | *.snupkg) unzip -q "$1" -d "$2" ;;
    *.deb) dpkg-deb -R "$1" "$2" ;;
    *) cp "$1" "$2/" ;;
  esac
}

second=$copy/dist
diff <(cd "$EZU_DIST" && find . -type f | sort) <(cd "$second" && find . -type f | sort) ||
  { echo "the second build made other files (< first, > second)"; exit 1; }
same=0 different=0
while read -r artifact; do
  if cmp -s "$EZU_DIST/$artifact" "$second/$artifact"; then
    same=$((same + 1))
    continue
  fi
  different=$((different + 1))
  echo "differs: $artifact"
  unpack "$EZU_DIST/$artifact" "$tmp/first/$artifact"
  unpack "$second/$artifact" "$tmp/again/$artifact"
  diff -rq "$tmp/first/$artifact" "$tmp/again/$artifact" | sed 's/^/  /' || true
done < <(cd "$EZU_DIST" && find . -type f -printf '%P\n' | sort)
echo "$same artifacts identical, $different different"
[ "$different" -eq 0 ]
