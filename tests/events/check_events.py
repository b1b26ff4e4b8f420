"""Checks the event catalogue, docs/events.md, and the bindings' event names.

Usage: check_events.py SOURCE_DIR CHECK, where CHECK is one of
  catalogue  the library section's table parses, and each example payload is
             written as the library writes payloads;
  csharp     C#'s EventNames holds exactly the catalogue's library events;
  js         the names that ezu.d.ts allows for a client event hold exactly
             the same;
  js-session ezu.d.ts's SessionPayloads is keyed by exactly the catalogue's
             session events, and its ReasonCode holds exactly the catalogue's
             reason codes.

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
SESSION_SECTION = "Session events"
REASONS_SECTION = "### Reason codes"
SKIPPED = 77


class Mismatch(Exception):
    pass


def section_table(catalogue, title):
    """The rows of the section's event table, as dicts keyed by header cell.
    title is a "## " heading's text, or a whole heading line of a subsection."""
    heading = title if title.startswith("#") else "## " + title
    lines = catalogue.splitlines()
    try:
        start = lines.index(heading)
    except ValueError:
        raise Mismatch(f'no "{heading}" section in the catalogue') from None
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


class NoList(Exception):
    """An event's name is typed as a plain string: no closed set to compare."""


def js_session_names(source_dir):
    """The keys of SessionPayloads, the session's own events, and the codes of
    ReasonCode, in ezu.d.ts."""
    code = js_code(source_dir)
    return (member_keys(declaration(code, "SessionPayloads")),
            name_type_names(code, declaration(code, "ReasonCode")))


def js_code(source_dir):
    text = (source_dir / "bindings/js/ezu.d.ts").read_text(encoding="utf-8")
    # Comments quote events in prose, which is not a list.
    return re.sub(r"/\*.*?\*/|//[^\n]*", "", text, flags=re.S)


def js_names(source_dir):
    """The names that ezu.d.ts allows for the member `name` of ChatEvent, the
    type of a client's events. The name's type is followed through the forms a
    declaration file spells a closed set of names in: string literals joined
    by "|", type aliases, `keyof` an interface (the interface's member keys),
    and unions of event types each with its own `name`. A plain `string`
    lists none."""
    code = js_code(source_dir)
    try:
        return event_type_names(code, "ChatEvent")
    except NoList:
        return []


def event_type_names(code, expression):
    names = []
    for part in union_parts(expression):
        if part.startswith("{"):
            names += name_type_names(code, member_type(part, "name"))
        else:
            names += event_type_names(code, declaration(code, part))
    return names


def name_type_names(code, expression):
    names = []
    for part in union_parts(expression):
        if part[0] in "'\"":
            names.append(part[1:-1])
        elif part.startswith("keyof "):
            names += member_keys(declaration(code, part[len("keyof "):].strip()))
        elif part == "string":
            raise NoList
        else:
            names += name_type_names(code, declaration(code, part))
    return names


def declaration(code, name):
    """An interface's body in braces, or a type alias's right-hand side."""
    match = re.search(rf"\b(interface|type)\s+{re.escape(name)}\b[^={{]*([={{])", code)
    if not match:
        raise Mismatch(f"ezu.d.ts declares no type {name}")
    if match[2] == "{":
        # The body ends where a closing bracket meets no opening one.
        return "{" + split_top_level(code[match.end():], "}])>")[0] + "}"
    return split_top_level(code[match.end():], ";")[0].strip()


def split_top_level(text, separators):
    """text cut at each of separators that stands outside brackets ("=>" is
    not a bracket)."""
    parts, depth, start = [], 0, 0
    for index, char in enumerate(text):
        if char in separators and depth == 0:
            parts.append(text[start:index])
            start = index + 1
        elif char in "{[(<":
            depth += 1
        elif char in "}])>" and text[index - 1:index + 1] != "=>":
            depth -= 1
    parts.append(text[start:])
    return parts


def union_parts(expression):
    return [part.strip() for part in split_top_level(expression, "|") if part.strip()]


def members(body):
    """(key, type) for each member of an object type or interface body;
    index signatures and methods have no key and are passed over."""
    found = []
    for member in split_top_level(body.strip()[1:-1], ";,"):
        match = re.match(r"""\s*(?:readonly\s+)?('[^']*'|"[^"]*"|[\w$]+)\??\s*:(.*)""", member, re.S)
        if match:
            found.append((match[1].strip("'\""), match[2].strip()))
    return found


def member_keys(body):
    return [key for key, _ in members(body)]


def member_type(body, key):
    for name, type_ in members(body):
        if name == key:
            return type_
    raise Mismatch(f"an event type in ezu.d.ts has no member {key}: {body}")


def compare(binding, listed, catalogued, what="library events"):
    missing = sorted(set(catalogued) - set(listed))
    extra = sorted(set(listed) - set(catalogued))
    if missing or extra:
        raise Mismatch(f"{binding} differs from the catalogue's {what}: "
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
    elif check == "js-session":
        catalogue = (source_dir / "docs/events.md").read_text(encoding="utf-8")
        session_events = event_names(section_table(catalogue, SESSION_SECTION))
        reasons = event_names(section_table(catalogue, REASONS_SECTION))
        listed_events, listed_reasons = js_session_names(source_dir)
        compare("ezu.d.ts's SessionPayloads", listed_events, session_events, "session events")
        compare("ezu.d.ts's ReasonCode", listed_reasons, reasons, "reason codes")
        print(f"{check}: holds against the {len(session_events)} session events "
              f"and {len(reasons)} reason codes")
        return 0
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
