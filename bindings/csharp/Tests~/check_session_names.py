#!/usr/bin/python3
"""C#'s SessionEventNames holds exactly the event catalogue's session events
but "dropped", and ReasonCodes exactly its reason codes; the catalogue is read
by the catalogue's own checker (tests/events/check_events.py).

  check_session_names.py SOURCE_DIR
"""

import re
import sys
from pathlib import Path

# The C# session passes each event on from Update as it comes: it keeps no
# buffer of its own that could fill, so it never discards events.
NOT_RAISED = {"dropped"}


def constants(path):
    text = path.read_text(encoding="utf-8")
    return re.findall(r'\bpublic\s+const\s+string\s+\w+\s*=\s*"([^"]*)"\s*;', text)


def main(source_dir):
    source_dir = Path(source_dir)
    sys.path.insert(0, str(source_dir / "tests/events"))
    # Nothing is written into the checker's folder, which is not this binding's.
    sys.dont_write_bytecode = True
    import check_events
    catalogue = (source_dir / "docs/events.md").read_text(encoding="utf-8")
    events = check_events.event_names(check_events.section_table(catalogue, check_events.SESSION_SECTION))
    reasons = check_events.event_names(check_events.section_table(catalogue, check_events.REASONS_SECTION))
    runtime = source_dir / "bindings/csharp/Runtime"
    try:
        check_events.compare("SessionEventNames.cs", constants(runtime / "SessionEventNames.cs"),
                             set(events) - NOT_RAISED, "session events")
        check_events.compare("ReasonCodes.cs", constants(runtime / "ReasonCodes.cs"), reasons, "reason codes")
    except check_events.Mismatch as error:
        sys.exit(str(error))
    print(f"SessionEventNames and ReasonCodes hold against {len(events)} session events "
          f"(but {sorted(NOT_RAISED)}) and {len(reasons)} reason codes")


if __name__ == "__main__":
    main(*sys.argv[1:])
