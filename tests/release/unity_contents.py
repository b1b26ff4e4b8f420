"""Checks an unpacked Unity package tarball (the folder holding package/):
its manifest, what it leaves out, each native library and the WebGL
player's JavaScript library (built for its platform's CPU, and imported for
exactly the platforms that can load it), and the library's sources for the
WebGL player: every source the library is built from, each include found
beside it, every file imported for WebGL alone.

  python unity_contents.py UNPACKED VERSION
"""

import json
import os
import re
import struct
import sys

from check_report import report

# Library, the binary it must be, and the platforms its import settings
# enable, each with the CPU it names (None: the platform has no CPU setting).
PLUGINS = (
    ("Runtime/Plugins/Windows/x86_64/ezu_chat.dll", "PE x86-64",
     {"Editor: Editor": ("x86_64", "Windows"), "Standalone: Win64": ("x86_64", None)}),
    ("Runtime/Plugins/Linux/x86_64/libezu_chat.so", "ELF x86-64",
     {"Editor: Editor": ("x86_64", "Linux"), "Standalone: Linux64": ("x86_64", None)}),
    ("Runtime/Plugins/WebGL/EzuChatBrowser.jslib", "Emscripten JavaScript library", {"WebGL: WebGL": (None, None)}),
)
LEFT_OUT = ("Tests~", "DotNet~", "bin", "obj", "CMakeLists.txt",
            # An archive built by another Emscripten than the player's: the sources take its place.
            "Runtime/Plugins/WebGL/libezu_chat.a")
WEBGL = {"WebGL: WebGL": (None, None)}
WEBGL_SOURCES = "Runtime/Plugins/WebGL/ezu_chat"
SOURCE_TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)


def binary_kind(data):
    if data[:4] == b"\x7fELF" and struct.unpack_from("<H", data, 18)[0] == 0x3E:
        return "ELF x86-64"
    if data[:2] == b"MZ":
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] == b"PE\0\0" and struct.unpack_from("<H", data, pe + 4)[0] == 0x8664:
            return "PE x86-64"
    if b"mergeInto(LibraryManager.library, " in data:
        return "Emscripten JavaScript library"
    return "something else"


def platform_data(meta):
    """{'Standalone: Win64': (enabled, {setting: value})} from a PluginImporter .meta."""
    found = {}
    for block in meta.split("  - first:\n")[1:]:
        first = block.split("\n", 1)[0].strip()
        enabled = re.search(r"^      enabled: (\d)$", block, re.M)
        settings = dict(re.findall(r"^        ([^:\n]+): ?(.*)$", block, re.M))
        found[first] = (enabled is not None and enabled.group(1) == "1", settings)
    return found


def plugin_problems(root, path, kind, expected):
    with open(os.path.join(root, path), "rb") as binary:
        found = [] if binary_kind(binary.read()) == kind else [f"{path} is not a {kind}"]
    return found + import_problems(root, path, expected)


def import_problems(root, path, expected):
    """What is wrong with the import settings of path: not a plugin's, or
    enabled for other platforms (or CPUs) than expected."""
    found = []
    with open(os.path.join(root, f"{path}.meta"), encoding="utf-8") as meta:
        text = meta.read()
    if "\nPluginImporter:\n" not in text:
        return found + [f"{path}.meta is not a plugin's"]
    data = platform_data(text)
    enabled = {first for first, (on, _) in data.items() if on}
    if enabled != set(expected):
        found.append(f"{path} is enabled for {sorted(enabled)}, not {sorted(expected)}")
    any_platform = data.get(": Any", (False, {}))[1]
    for first, (cpu, system) in expected.items():
        settings = data.get(first, (False, {}))[1]
        if cpu and settings.get("CPU") != cpu:
            found.append(f"{path}: {first} has CPU {settings.get('CPU')}, not {cpu}")
        if system and settings.get("OS") != system:
            found.append(f"{path}: {first} has OS {settings.get('OS')}, not {system}")
        exclude = "Exclude " + first.split(": ")[1 if first.startswith("Standalone") else 0]
        if any_platform.get(exclude) != "0":
            found.append(f"{path}: '{exclude}' is not 0")
    return found


def library_sources():
    """The library's sources as cmake/sources.cmake lists them."""
    with open(os.path.join(SOURCE_TREE, "cmake", "sources.cmake"), encoding="utf-8") as listing:
        return re.findall(r"^\s+(src/\S+\.cpp)\)?$", listing.read(), re.M)


def webgl_source_problems(root):
    base = os.path.join(root, WEBGL_SOURCES)
    found = [f"{WEBGL_SOURCES}/{name} is missing" for name in library_sources() + ["nlohmann/json.hpp"]
             if not os.path.isfile(os.path.join(base, name))]
    for parent, _, files in os.walk(base):
        for name in files:
            if name.endswith(".meta"):
                continue
            path = os.path.relpath(os.path.join(parent, name), root)
            found += import_problems(root, path, WEBGL)
            with open(os.path.join(parent, name), encoding="utf-8") as source:
                for quoted, angled in INCLUDE.findall(source.read()):
                    # Unity gives a source plug-in no include path of its own.
                    if quoted and not os.path.isfile(os.path.join(parent, quoted)):
                        found.append(f"{path} includes \"{quoted}\", which is not beside it")
                    if angled.startswith("nlohmann/"):
                        found.append(f"{path} includes <{angled}> from an include path")
    return found


def package_problems(unpacked, version):
    found = []
    if os.listdir(unpacked) != ["package"]:
        found.append(f"the tarball's top level is {os.listdir(unpacked)}, not package/")
    root = os.path.join(unpacked, "package")
    with open(os.path.join(root, "package.json"), encoding="utf-8") as manifest:
        declared = json.load(manifest)
    if (declared.get("name"), declared.get("version")) != ("com.ezu.chat", version):
        found.append(f"package.json names {declared.get('name')} {declared.get('version')}")
    for sample in declared.get("samples", []):
        if not os.path.isdir(os.path.join(root, sample["path"])):
            found.append(f"sample {sample['path']} is missing")
    found += [f"{name} is packed" for name in LEFT_OUT if os.path.exists(os.path.join(root, name))]
    for _, _, files in os.walk(root):
        found += [f"{name} is packed" for name in files if name.endswith(".csproj")]
    if not os.path.isfile(os.path.join(root, "LICENSE.md")):
        found.append("no LICENSE.md")
    return found


def main():
    unpacked, version = sys.argv[1:]
    root = os.path.join(unpacked, "package")
    checks = [("package", lambda: package_problems(unpacked, version))]
    checks += [(path, lambda plugin=plugin: plugin_problems(root, *plugin)) for plugin in PLUGINS
               for path in [plugin[0]]]
    checks.append((WEBGL_SOURCES, lambda: webgl_source_problems(root)))
    report(checks)


if __name__ == "__main__":
    main()
