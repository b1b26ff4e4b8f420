"""The verdict of a release check made of named parts: each part's problems,
then a line `N passed, N failed`, and the exit status."""

import sys


def report(parts):
    """parts: (name, problems) pairs, where problems() lists what is wrong."""
    failed = 0
    for name, problems in parts:
        found = problems()
        for problem in found:
            print(f"{name}: {problem}")
        failed += bool(found)
    print(f"{len(parts) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
