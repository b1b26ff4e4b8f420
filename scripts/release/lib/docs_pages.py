"""Writes the HTML pages of the release's documentation around the API reference.

Usage: docs_pages.py OUTPUT_DIR TITLE GUIDE.md...

Each GUIDE.md becomes OUTPUT_DIR/guides/GUIDE.html; OUTPUT_DIR/index.html
leads to the API reference (api/index.html) and to every guide by its title,
the guide's first heading, in the order given. A relative link or image of a
guide leads to what it names inside the tarball:
- another guide (GUIDE.md or GUIDE.md#part): that guide's page;
- any other file beside the guides (an image): a copy of it in guides/;
- a file of the source tree outside the guides' folder (a header, an
  example): a copy of it under OUTPUT_DIR/source/, at its path in the tree.
A link to a file that does not exist stops the build, naming the guide.
"""
import html
import os
import re
import shutil
import sys
import urllib.parse

import markdown

PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
body {{ font-family: sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; line-height: 1.5; }}
pre, code {{ background: #f4f4f4; }}
pre {{ padding: 0.5em; overflow-x: auto; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #ccc; padding: 0.2em 0.5em; vertical-align: top; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""

# href="..." or src="..." whose value has no scheme and is not a fragment alone.
RELATIVE = re.compile(r'\b(href|src)="(?![a-zA-Z][a-zA-Z0-9+.-]*:|#|/)([^"#]+)(#[^"]*)?"')


def render(text):
    return markdown.markdown(text, extensions=["extra", "toc", "sane_lists"])


def title_of(text, fallback):
    match = re.search(r"^#\s+(.+?)\s*#*\s*$", text, re.MULTILINE)
    return match.group(1) if match else fallback


def write_page(path, title, body):
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(PAGE.format(title=html.escape(title), body=body))


def copy(source, destination):
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    shutil.copyfile(source, destination)


class Links:
    """Rewrites the relative links of one guide's page, copying what they name."""

    def __init__(self, output, guides_dir, guide_names, tree):
        self.output, self.guides_dir, self.names, self.tree = output, guides_dir, guide_names, tree

    def rewrite(self, guide, body):
        def one(match):
            attribute, target, part = match.group(1), match.group(2), match.group(3) or ""
            return f'{attribute}="{html.escape(self.target(guide, html.unescape(target)))}{part}"'
        return RELATIVE.sub(one, body)

    def target(self, guide, link):
        path = os.path.normpath(os.path.join(self.guides_dir, urllib.parse.unquote(link)))
        if not os.path.isfile(path):
            raise SystemExit(f"docs_pages.py: {guide} links to {link}, which does not exist")
        if os.path.dirname(path) == self.guides_dir:
            name = os.path.basename(path)
            if name in self.names:
                return name[:-3] + ".html"
            copy(path, os.path.join(self.output, "guides", name))
            return name
        inside = os.path.relpath(path, self.tree)
        if inside.startswith(".."):
            raise SystemExit(f"docs_pages.py: {guide} links to {link}, outside the source tree")
        copy(path, os.path.join(self.output, "source", inside))
        return "../source/" + inside.replace(os.sep, "/")


def main():
    output, title, guides = sys.argv[1], sys.argv[2], sys.argv[3:]
    guides_dir = os.path.dirname(os.path.abspath(guides[0]))
    links = Links(output, guides_dir, {os.path.basename(guide) for guide in guides},
                  os.path.dirname(guides_dir))
    os.makedirs(os.path.join(output, "guides"), exist_ok=True)
    index = [f"# {title}", "",
             "- [API reference](api/index.html): ezu_chat.h, ezu_chat_session.h and their C++ wrappers"]
    for guide in guides:
        with open(guide, encoding="utf-8") as stream:
            text = stream.read()
        name = os.path.basename(guide)[:-3]
        guide_title = title_of(text, name)
        body = links.rewrite(guide, render(text))
        back = f'<p><a href="../index.html">{html.escape(title)}</a></p>\n'
        write_page(os.path.join(output, "guides", name + ".html"), guide_title, back + body)
        index.append(f"- [{guide_title}](guides/{name}.html)")
    write_page(os.path.join(output, "index.html"), title, render("\n".join(index) + "\n"))


if __name__ == "__main__":
    main()
