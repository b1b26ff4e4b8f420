#!/usr/bin/env bash
# The documentation tarball: the HTML API reference that Doxygen makes from
# the two public headers (a warning fails the release) and the guides of
# docs/ as HTML pages, under an index page.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/release/lib/reproducible.sh

name=ezu_chat-$EZU_VERSION-docs
out=$EZU_WORK/$name
mkdir -p "$out"

doxygen_dir=$EZU_WORK/doxygen
mkdir -p "$doxygen_dir"
cp include/ezu_chat.h include/ezu_chat.hpp "$doxygen_dir/"
cat >"$doxygen_dir/mainpage.md" <<MAINPAGE
# ezu_chat $EZU_VERSION API reference

- ezu_chat.h: the C API, its 14 functions and the rules every host follows.
- ezu_chat.hpp: the header-only C++17 wrapper, ezu::client and its utilities.

The guides are listed on the [documentation's front page](../index.html).
MAINPAGE
(cd "$doxygen_dir" && doxygen "$root/scripts/release/Doxyfile")
mv "$doxygen_dir/output/html" "$out/api"

/usr/bin/python3 scripts/release/lib/docs_pages.py "$out" "ezu_chat $EZU_VERSION documentation" docs/*.md
cp LICENSE "$out/"
reproducible_tar_gz "$EZU_WORK" "$name" "$EZU_DIST/$name.tar.gz"
