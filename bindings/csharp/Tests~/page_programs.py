#!/usr/bin/python3
"""Builds every C# program shown whole in the documentation, so that a page
cannot show a member the binding no longer has, and runs each one that chats
at the placeholder service against the local chat service instead: it must
end by itself with 0, its message delivered and the session closed.

  page_programs.py WORK MCS FLAGS LIBRARY SERVICE MONO -- PAGE...

A program is a fenced block marked ```csharp that holds "static int Main"; it
is compiled by MCS with FLAGS (one argument, split as a shell would) against
LIBRARY (Ezu.Chat.dll) and run by MONO with the token in EZU_CHAT_TOKEN.
Other blocks are fragments (a MonoBehaviour, say) and are listed as skipped.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys

from session_host import WAIT_S, Service

BLOCK = re.compile(r"^```csharp[ \t]*\n(.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)
# The service the pages' programs connect to; the run puts the local one in its place.
PLACEHOLDER_URL = "wss://chat.example.com/"


def programs(page):
    with open(page, encoding="utf-8") as stream:
        text = stream.read()
    for match in BLOCK.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1)


def build(work, mcs, flags, library, name, line, code):
    """The program's path, or None when it does not build."""
    stem = re.sub(r"[^A-Za-z0-9]+", "_", f"{name}_{line}")
    source = os.path.join(work, stem + ".cs")
    with open(source, "w", encoding="utf-8") as stream:
        stream.write(code)
    program = os.path.join(work, stem + ".exe")
    result = subprocess.run([mcs, *flags, "-target:exe", "-r:System.dll", "-r:" + library,
                             "-out:" + program, source], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        print(f"{name}:{line}: the C# program does not build:\n{result.stdout}{result.stderr}")
        return None
    print(f"{name}:{line}: C# program built")
    return program


def chat(work, mcs, flags, library, service, mono, name, line, code):
    """Runs the program against the local service; whether it delivered and closed."""
    program = build(work, mcs, flags, library, name, line, code.replace(PLACEHOLDER_URL, service.url))
    if program is None:
        return False
    environment = dict(os.environ, EZU_CHAT_TOKEN="Rin")
    try:
        done = subprocess.run([mono, "--debug", program], capture_output=True, text=True, encoding="utf-8",
                              env=environment, timeout=WAIT_S, check=False)
    except subprocess.TimeoutExpired:
        print(f"{name}:{line}: the C# program did not end within {WAIT_S} s")
        return False
    out = done.stdout.splitlines()
    if done.returncode != 0 or not any(seen.startswith("delivered ") for seen in out) or \
            not out[-1].startswith("closed "):
        print(f"{name}:{line}: the C# program did not deliver and close: exit code {done.returncode}, "
              f"stderr {done.stderr!r}, output:\n" + "\n".join(out))
        return False
    print(f"{name}:{line}: C# program delivered its message through the local service and closed")
    return True


def main(argv):
    if "--" not in argv or argv.index("--") != 7:
        raise SystemExit(__doc__)
    work, mcs, flags, library, service_script, mono = argv[1:7]
    pages = argv[8:]
    flags = shlex.split(flags)
    os.makedirs(work, exist_ok=True)
    shutil.copy(library, work)  # beside the programs, where mono looks for it
    library = os.path.join(work, os.path.basename(library))
    service = Service(service_script)
    built = failed = 0
    try:
        for page in pages:
            name = os.path.relpath(page)
            for line, code in programs(page):
                if "static int Main" not in code:
                    print(f"{name}:{line}: C# fragment, skipped")
                    continue
                if PLACEHOLDER_URL in code:
                    ok = chat(work, mcs, flags, library, service, mono, name, line, code)
                else:
                    ok = build(work, mcs, flags, library, name, line, code) is not None
                if ok:
                    built += 1
                else:
                    failed += 1
    finally:
        service.stop()
    if built + failed == 0:
        raise SystemExit("page_programs.py: no C# program in the pages: is a block still marked ```csharp?")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(sys.argv)
