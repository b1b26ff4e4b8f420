"""Checks the event catalogue, docs/events.md, and the bindings' event names.

Usage: check_events.py SOURCE_DIR CHECK, where CHECK is one of
  catalogue  the library section's table parses, and each example payload is
             written as the library writes payloads;
  csharp     C#'s EventNames holds exactly the catalogue's library events;
  js         the event names that ezu.d.ts types hold exactly the same.

The rule that reads a section: its event table is the first table after the
section's "## " heading (its subsections come after it), and the event names
are that table's first-column cells, each one name in backticks and double
quotes, such as `"state"`. A row that breaks the rule fails the check rather
than being passed over, so that a name cannot silently drop out.

Exit status: 0 when the check holds, 1 when it does not, 77 when the binding
lists no event names to compare.
"""

import json
import re
import sys
from pathlib import Path

LIBRARY_SECTION = "Library events"
SKIPPED = 77


class Mismatch(Exception):
    pass


def section_table(catalogue, title):
    """The rows of the section's event table, as dicts keyed by header cell."""
    lines = catalogue.splitlines()
    try:
        start = lines.index("## " + title)
    except ValueError:
        raise Mismatch(f'no "## {title}" section in the catalogue') from None
    table = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("|"):
            table.append(line)
        elif table:
            break
    if len(table) < 3:
        raise Mismatch(f'the "{title}" section has no table with rows')
    header, _, *body = (split_row(line) for line in table)
    rows = []
    for cells in body:
        if len(cells) != len(header):
            raise Mismatch(f"{len(cells)} cells where the header has {len(header)}: {cells}")
        rows.append(dict(zip(header, cells)))
    return rows


def split_row(line):
    # "\|" is a literal bar inside a cell, as in GitHub's tables.
    cells = re.split(r"(?<!\\)\|", line.strip())[1:-1]
    return [cell.strip().replace("\\|", "|") for cell in cells]


def event_names(rows):
    names = []
    for row in rows:
        first = next(iter(row.values()))
        match = re.fullmatch(r'`"([^"`]+)"`', first)
        if not match:
            raise Mismatch(f'first cell {first!r} is not one event name written `"name"`')
        if match[1] in names:
            raise Mismatch(f'"{match[1]}" has two rows')
        names.append(match[1])
    return names


def check_examples(rows):
    """Every backticked object in the example column is the compact, key-ordered
    JSON text the library produces, so that an example can be matched byte for
    byte against what a host receives."""
    for row in rows:
        examples = [span for span in re.findall(r"`([^`]*)`", row.get("example", ""))
                    if span.startswith("{")]
        if not examples:
            raise Mismatch(f"{row['event']} has no example payload")
        for text in examples:
            try:
                payload = json.loads(text)
            except ValueError as error:
                raise Mismatch(f"{row['event']}: example {text} is not JSON: {error}") from None
            canonical = json.dumps(payload, ensure_ascii=False, separators=(",", ":"),
                                   sort_keys=True)
            if text != canonical:
                raise Mismatch(f"{row['event']}: example {text} is not written as {canonical}")


def csharp_names(source_dir):
    text = (source_dir / "bindings/csharp/Runtime/EventNames.cs").read_text(encoding="utf-8")
    return re.findall(r'\bpublic\s+const\s+string\s+\w+\s*=\s*"([^"]*)"\s*;', text)


def js_names(source_dir):
    """The string literals that a member `name` of ezu.d.ts is typed with, as a
    union of event types spells them (`name: 'state'`, `name: "edit" | "delete"`).
    A `name: string` holds none: that form of the types lists no names."""
    text = (source_dir / "bindings/js/ezu.d.ts").read_text(encoding="utf-8")
    # Comments may quote events in prose or show objects as examples.
    code = re.sub(r"/\*.*?\*/|//[^\n]*", "", text, flags=re.S)
    literal = r"""(?:'[^'\n]*'|"[^"\n]*")"""
    names = []
    for union in re.findall(rf"\bname\??\s*:\s*\|?\s*({literal}(?:\s*\|\s*{literal})*)", code):
        names += [quoted[1:-1] for quoted in re.findall(literal, union)]
    return names


def compare(binding, listed, catalogued):
    missing = sorted(set(catalogued) - set(listed))
    extra = sorted(set(listed) - set(catalogued))
    if missing or extra:
        raise Mismatch(f"{binding} differs from the catalogue's library events: "
                       f"missing {missing}, not in the catalogue {extra}")


def main(source_dir, check):
    source_dir = Path(source_dir)
    rows = section_table((source_dir / "docs/events.md").read_text(encoding="utf-8"),
                         LIBRARY_SECTION)
    names = event_names(rows)
    if check == "catalogue":
        check_examples(rows)
    elif check == "csharp":
        compare("EventNames.cs", csharp_names(source_dir), names)
    elif check == "js":
        listed = js_names(source_dir)
        if not listed:
            print("ezu.d.ts types an event's name as a plain string: no names to compare")
            return SKIPPED
        compare("ezu.d.ts", listed, names)
    else:
        raise SystemExit(f"unknown check {check!r}")
    print(f"{check}: holds against the {len(names)} library events")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    try:
        sys.exit(main(*sys.argv[1:]))
    except Mismatch as error:
        print(error, file=sys.stderr)
        sys.exit(1)
