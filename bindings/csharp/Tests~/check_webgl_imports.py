#!/usr/bin/python3
"""Checks that the functions the C# WebGL code imports from __Internal are
those the WebGL plugin defines, each with as many arguments, and that the
browser test's driver declares them alike (same return type and arity), so
that the driver exercises the plugin as a player calls it. Unity reports a
missing or misspelt import only when a WebGL player runs.

  check_webgl_imports.py SOURCE_ROOT
"""

import os
import re
import sys

PLUGIN = "bindings/csharp/Runtime/Plugins/WebGL/EzuChatBrowser.jslib"
DRIVER = "tests/browser/webgl/plugin_driver.c"
IMPORT = re.compile(r'\[DllImport\("__Internal"\)\]\s*static extern (\w+) (\w+)\(([^)]*)\);')
DEFINED = re.compile(r"^  (\w+): function \(([^)]*)\)", re.M)
DECLARED = re.compile(r"^(int|void) (Ezu\w+)\(([^)]*)\);", re.M)


def arity(parameters):
    return len([p for p in parameters.split(",") if p.strip()])


def imports(runtime):
    found = {}
    for name in sorted(os.listdir(runtime)):
        if name.endswith(".cs"):
            with open(os.path.join(runtime, name), encoding="utf-8") as source:
                for returns, function, parameters in IMPORT.findall(source.read()):
                    found[function] = (returns, arity(parameters))
    return found


def problems(root):
    with open(os.path.join(root, PLUGIN), encoding="utf-8") as plugin:
        defined = {name: arity(parameters) for name, parameters in DEFINED.findall(plugin.read())}
    with open(os.path.join(root, DRIVER), encoding="utf-8") as driver:
        declared = {name: (returns, arity(parameters)) for returns, name, parameters in DECLARED.findall(driver.read())}
    imported = imports(os.path.join(root, "bindings", "csharp", "Runtime"))
    found = []
    if not imported:
        found.append("no function is imported from __Internal")
    for function, (returns, count) in sorted(imported.items()):
        if defined.get(function) != count:
            found.append(f"{function}: {count} arguments in C#, {defined.get(function)} in {PLUGIN}")
        if declared.get(function) != (returns, count):
            found.append(f"{function}: {returns} with {count} arguments in C#, {declared.get(function)} in {DRIVER}")
    found += [f"{function} is defined in {PLUGIN} but imported by no C#"
              for function in sorted(set(defined) - set(imported))]
    return found


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    found = problems(argv[1])
    for problem in found:
        print(problem, file=sys.stderr)
    if not found:
        print(f"{len(imports(os.path.join(argv[1], 'bindings', 'csharp', 'Runtime')))} WebGL imports match the plugin and the driver")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
