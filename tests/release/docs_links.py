#!/usr/bin/python3
"""Checks every relative link and image of every HTML page under ROOT: the
file it names exists in ROOT, and a fragment (#part) names an id or an
anchor's name in the page it leads to. Links with a scheme (https:, mailto:)
are left alone.

  docs_links.py ROOT

Prints each dead link as "PAGE: LINK (why)" and exits 1 if there is one.
"""
import html.parser
import os
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    """The links (href, src) and the anchors (id, a's name) of one page."""

    def __init__(self):
        super().__init__()
        self.links, self.anchors = [], set()

    def handle_starttag(self, tag, attrs):
        for key, value in attrs:
            if value is None:
                continue
            if key in ("href", "src"):
                self.links.append(value)
            elif key == "id" or (key == "name" and tag == "a"):
                self.anchors.add(value)


def read(path, pages):
    if path not in pages:
        page = Page()
        with open(path, encoding="utf-8", errors="replace") as stream:
            page.feed(stream.read())
        pages[path] = page
    return pages[path]


def dead_links(root):
    pages, dead = {}, []
    for folder, _, files in sorted(os.walk(root)):
        for name in sorted(files):
            if not name.endswith(".html"):
                continue
            path = os.path.join(folder, name)
            for link in read(path, pages).links:
                why = check(path, link, pages, root)
                if why:
                    dead.append(f"{os.path.relpath(path, root)}: {link} ({why})")
    return dead


def check(page, link, pages, root):
    parts = urllib.parse.urlsplit(link)
    if parts.scheme or parts.netloc:
        return None
    if parts.path.startswith("/"):
        return "absolute path"
    target = page
    if parts.path:
        target = os.path.normpath(os.path.join(os.path.dirname(page), urllib.parse.unquote(parts.path)))
        if os.path.relpath(target, root).startswith(".."):
            return "outside the documentation"
        if not os.path.isfile(target):
            return "no such file"
    if parts.fragment and target.endswith(".html"):
        if urllib.parse.unquote(parts.fragment) not in read(target, pages).anchors:
            return "no such anchor"
    return None


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    dead = dead_links(sys.argv[1])
    for line in dead:
        print(line)
    if dead:
        sys.exit(1)


if __name__ == "__main__":
    main()
