#!/usr/bin/python3
"""Builds every C and C++ program shown whole in the documentation, so that a
page cannot show a call the library no longer has.

  programs.py WORK CC CXX FLAGS INCLUDE LIBRARY... -- PAGE...

A program is a fenced block marked ```c or ```cpp that holds "int main"; it
is compiled against INCLUDE with warnings as errors (an undeclared function
is an error) and linked with the LIBRARY files. Other blocks are fragments of
a host, with names the page leaves to the reader, and are listed as skipped.
FLAGS (one argument, split as a shell would) are the build's own compiler
flags, a sanitizer's say, which the libraries need at link time too.
"""
import os
import re
import shlex
import subprocess
import sys

BLOCK = re.compile(r"^```(c|cpp)[ \t]*\n(.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)
LANGUAGE = {"c": ("-std=c99", ".c"), "cpp": ("-std=c++17", ".cpp")}


def blocks(page):
    with open(page, encoding="utf-8") as stream:
        text = stream.read()
    for match in BLOCK.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1), match.group(2)


def build(work, compiler, flags, include, libraries, page, line, language, code):
    standard, suffix = LANGUAGE[language]
    stem = re.sub(r"[^A-Za-z0-9]+", "_", f"{page}_{line}")
    source = os.path.join(work, stem + suffix)
    with open(source, "w", encoding="utf-8") as stream:
        stream.write(code)
    command = [compiler, standard, "-Wall", "-Wextra", "-Werror", *flags, "-I", include,
               source, "-o", os.path.join(work, stem), *libraries]
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        print(f"{page}:{line}: the {language} program does not build:\n{result.stderr}")
        return False
    print(f"{page}:{line}: {language} program built")
    return True


def main(argv):
    if "--" not in argv or argv.index("--") < 7:
        raise SystemExit(__doc__)
    split = argv.index("--")
    work, cc, cxx, flags, include = argv[1:6]
    libraries, pages = argv[6:split], argv[split + 1:]
    compilers = {"c": cc, "cpp": cxx}
    os.makedirs(work, exist_ok=True)
    built = failed = 0
    for page in pages:
        name = os.path.relpath(page)
        for line, language, code in blocks(page):
            if "int main" not in code:
                print(f"{name}:{line}: {language} fragment, skipped")
            elif build(work, compilers[language], shlex.split(flags), include, libraries,
                       name, line, language, code):
                built += 1
            else:
                failed += 1
    if built + failed == 0:
        raise SystemExit("programs.py: no program in the pages: is a fenced block still marked ```c?")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(sys.argv)
