"""Writes the HTML pages of the release's documentation around the API reference.

Usage: docs_pages.py OUTPUT_DIR TITLE GUIDE.md...

Each GUIDE.md becomes OUTPUT_DIR/guides/GUIDE.html, where a link to another
of the guides (GUIDE.md or GUIDE.md#part) leads to its page; OUTPUT_DIR/index.html
leads to the API reference (api/index.html) and to every guide by its title,
the guide's first heading.
"""
import html
import os
import re
import sys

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


def render(text):
    return markdown.markdown(text, extensions=["extra", "toc", "sane_lists"])


def title_of(text, fallback):
    match = re.search(r"^#\s+(.+?)\s*#*\s*$", text, re.MULTILINE)
    return match.group(1) if match else fallback


def write_page(path, title, body):
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(PAGE.format(title=html.escape(title), body=body))


def main():
    output, title, guides = sys.argv[1], sys.argv[2], sys.argv[3:]
    names = {os.path.basename(guide) for guide in guides}

    def guide_link(match):
        target, part = match.group(1), match.group(2) or ""
        if target not in names:
            return match.group(0)
        return f'href="{target[:-3]}.html{part}"'

    os.makedirs(os.path.join(output, "guides"), exist_ok=True)
    index = [f"# {title}", "", "- [API reference](api/index.html): ezu_chat.h and ezu_chat.hpp"]
    for guide in guides:
        with open(guide, encoding="utf-8") as stream:
            text = stream.read()
        name = os.path.basename(guide)[:-3]
        guide_title = title_of(text, name)
        body = re.sub(r'href="([^"/#:]+\.md)(#[^"]*)?"', guide_link, render(text))
        back = f'<p><a href="../index.html">{html.escape(title)}</a></p>\n'
        write_page(os.path.join(output, "guides", name + ".html"), guide_title, back + body)
        index.append(f"- [{guide_title}](guides/{name}.html)")
    write_page(os.path.join(output, "index.html"), title, render("\n".join(index) + "\n"))


if __name__ == "__main__":
    main()
