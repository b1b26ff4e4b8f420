#!/usr/bin/env bash
# The documentation tarball: the HTML API reference that Doxygen makes from
# the public headers, the library's and the session library's (a warning
# fails the release), and the guides of docs/ (session.md among them) as HTML
# pages, under an index page.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/release/lib/reproducible.sh

name=ezu_chat-$EZU_VERSION-docs
out=$EZU_WORK/$name
mkdir -p "$out"

doxygen_dir=$EZU_WORK/doxygen
mkdir -p "$doxygen_dir"
cp include/ezu_chat.h include/ezu_chat.hpp include/ezu_chat_session.h include/ezu_chat_session.hpp \
  "$doxygen_dir/"
cat >"$doxygen_dir/mainpage.md" <<MAINPAGE
# ezu_chat $EZU_VERSION API reference

- ezu_chat.h: the C API, its 14 functions and the rules every host follows.
- ezu_chat.hpp: the header-only C++17 wrapper, ezu::client and its utilities.
- ezu_chat_session.h: the session library, the WebSocket connection in the
  box: ezu_session_create(), ezu_session_poll() and the rest of its C API.
- ezu_chat_session.hpp: its C++17 wrapper, ezu::session.

The guides are listed on the [documentation's front page](../index.html).
MAINPAGE
(cd "$doxygen_dir" && doxygen "$root/scripts/release/Doxyfile")
mv "$doxygen_dir/output/html" "$out/api"

# The guides in the index's order: what a game's developer needs first, then
# the pages of the project's own maintainers. tests/release/docs.sh finds a
# guide of docs/ missing from this list.
guides=(docs/session.md docs/events.md docs/hosting.md docs/cpp.md docs/csharp.md
        docs/javascript.md docs/python.md docs/building.md docs/tools.md
        docs/testing.md docs/releasing.md docs/performance.md)
/usr/bin/python3 scripts/release/lib/docs_pages.py "$out" "ezu_chat $EZU_VERSION documentation" \
  "${guides[@]}"
cp LICENSE THIRD_PARTY_NOTICES.md CHANGELOG.md "$out/"
reproducible_tar_gz "$EZU_WORK" "$name" "$EZU_DIST/$name.tar.gz"
