#!/usr/bin/env bash
# Checks the documentation tarball from the tarball alone: the API reference
# covers every public header, the session library's among them, and every
# guide of docs/ (session.md too) has its page, each reached from the index,
# and no page's relative link or image leads nowhere (docs_links.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

name=ezu_chat-$EZU_VERSION-docs
tar -xzf "$EZU_DIST/$name.tar.gz" -C "$tmp"
out=$tmp/$name
missing=0
expect() {
  [ -f "$out/$1" ] || { echo "missing: $1"; missing=1; }
}
for header in ezu_chat.h ezu_chat.hpp ezu_chat_session.h ezu_chat_session.hpp; do
  # Doxygen's page name: each "_" doubled, "." as "_8".
  page=$(echo "$header" | sed 's/_/__/g; s/\./_8/')
  expect "api/$page.html"
done
expect api/classezu_1_1session.html
for guide in docs/*.md; do
  expect "guides/$(basename "$guide" .md).html"
  grep -q "guides/$(basename "$guide" .md).html" "$out/index.html" ||
    { echo "the index does not lead to $guide"; missing=1; }
done
grep -q "ezu_session_poll" "$out/api/ezu__chat__session_8h.html" ||
  { echo "the session header's page does not document ezu_session_poll"; missing=1; }
/usr/bin/python3 tests/release/docs_links.py "$out" || missing=1
[ "$missing" -eq 0 ]
echo "the reference and $(ls docs/*.md | wc -l) guides are there"
