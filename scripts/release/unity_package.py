#!/usr/bin/python3
"""Lays out in WORK/package the Unity package: the C# binding's package
folder as Unity imports it, with the native library of each player platform
under Runtime/Plugins/ and the import settings that select it; for the WebGL
player, the library's sources, which Unity compiles with its own Emscripten.

  unity_package.py SOURCE STAGE WORK VERSION
"""

import hashlib
import json
import os
import re
import shutil
import sys

# What is in bindings/csharp for building and testing it here, not for Unity.
NOT_PACKED = ("Tests~", "DotNet~", "bin", "obj", "*.csproj", "*.csproj.meta", "*.sln", "*.sln.meta",
              "CMakeLists.txt", "CMakeLists.txt.meta", "Directory.Build.*", ".*")

# The tree's files at the package's root, under the names Unity's package
# layout gives them: the licence, the third parties' notices, the changelog.
ROOT_FILES = (("LICENSE", "LICENSE.md"), ("THIRD_PARTY_NOTICES.md", "Third Party Notices.md"),
              ("CHANGELOG.md", "CHANGELOG.md"))

# Each native library: where it lies in the stage, where it goes in the
# package, and the platforms it is enabled for. "Editor" takes the Editor's
# OS and CPU; "Standalone" entries name a player and its CPU.
PLUGINS = (
    ("windows-x86_64/bin/ezu_chat.dll", "Runtime/Plugins/Windows/x86_64/ezu_chat.dll",
     {"Editor": ("Windows", "x86_64"), "Win64": "x86_64"}),
    ("linux-x86_64/lib/libezu_chat.so.1", "Runtime/Plugins/Linux/x86_64/libezu_chat.so",
     {"Editor": ("Linux", "x86_64"), "Linux64": "x86_64"}),
)

# The WebGL player's library, as sources: an archive links only into a player
# whose Emscripten built it, and each Unity release has an Emscripten of its
# own. The tree's folders and files go under WEBGL_SOURCES as they are, beside
# nlohmann/json's headers (Debian's), every include made relative so that
# they compile with no include path.
WEBGL_SOURCES = "Runtime/Plugins/WebGL/ezu_chat"
SOURCE_FOLDERS = ("src/client", "src/protocol", "src/util")
SOURCE_FILES = ("include/ezu_chat.h",)
NLOHMANN_JSON = "/usr/include/nlohmann"
INCLUDE = re.compile(r'^(\s*#\s*include\s*)(?:<(nlohmann/[^>]+)>|"(ezu_chat\.h)")', re.M)
STANDALONE = ("Linux64", "OSXUniversal", "Win", "Win64")


def guid(path):
    """A GUID of the asset's own, the same in every build of the package."""
    return hashlib.md5(f"com.ezu.chat/{path}".encode()).hexdigest()


def folder_meta(path):
    return (f"fileFormatVersion: 2\nguid: {guid(path)}\nfolderAsset: yes\nDefaultImporter:\n"
            "  externalObjects: {}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n")


def text_meta(path):
    return (f"fileFormatVersion: 2\nguid: {guid(path)}\nTextScriptImporter:\n"
            "  externalObjects: {}\n  userData: \n  assetBundleName: \n  assetBundleVariant: \n")


def platform_entry(first, second, enabled, settings):
    lines = [f"  - first:\n      {first}: {second}\n    second:\n      enabled: {int(enabled)}\n"]
    if settings:
        lines.append("      settings:\n")
        lines.extend(f"        {key}: {value}\n" for key, value in settings)
    else:
        lines.append("      settings: {}\n")
    return "".join(lines)


def plugin_meta(path, enabled):
    """The import settings of a native library: compatible with the platforms
    in enabled only, each with its CPU."""
    editor = enabled.get("Editor")
    excludes = [("Exclude Editor", int(editor is None))]
    excludes += [(f"Exclude {player}", int(player not in enabled)) for player in STANDALONE]
    excludes += [("Exclude WebGL", int("WebGL" not in enabled))]
    entries = [
        platform_entry("", "Any", False, excludes),
        platform_entry("Any", "", False, []),
        platform_entry("Editor", "Editor", editor is not None,
                       [("CPU", editor[1] if editor else "AnyCPU"),
                        ("DefaultValueInitialized", "true"),
                        ("OS", editor[0] if editor else "AnyOS")]),
    ]
    entries += [platform_entry("Standalone", player, player in enabled,
                               [("CPU", enabled.get(player, "None"))]) for player in STANDALONE]
    entries.append(platform_entry("WebGL", "WebGL", "WebGL" in enabled, []))
    return (f"fileFormatVersion: 2\nguid: {guid(path)}\nPluginImporter:\n"
            "  externalObjects: {}\n  serializedVersion: 2\n  iconMap: {}\n  executionOrder: {}\n"
            "  defineConstraints: []\n  isPreloaded: 0\n  isOverridable: 0\n"
            "  isExplicitlyReferenced: 0\n  validateReferences: 1\n  platformData:\n"
            + "".join(entries) + "  userData: \n  assetBundleName: \n  assetBundleVariant: \n")


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def add_folders(tree, relative):
    """Creates the folders of relative's parent, each with its .meta file."""
    parts = relative.split("/")[:-1]
    for depth in range(1, len(parts) + 1):
        folder = "/".join(parts[:depth])
        if not os.path.isdir(os.path.join(tree, folder)):
            os.makedirs(os.path.join(tree, folder))
        if not os.path.exists(os.path.join(tree, f"{folder}.meta")):
            write(os.path.join(tree, f"{folder}.meta"), folder_meta(folder))


def webgl_sources(source):
    """Each source file for the WebGL player: where it is, and where it goes
    under WEBGL_SOURCES."""
    found = [(os.path.join(source, name), name) for name in SOURCE_FILES]
    for folder in SOURCE_FOLDERS:
        found += [(os.path.join(source, folder, name), f"{folder}/{name}")
                  for name in sorted(os.listdir(os.path.join(source, folder)))]
    for parent, folders, files in os.walk(NLOHMANN_JSON):
        folders.sort()
        inside = os.path.relpath(parent, os.path.dirname(NLOHMANN_JSON))
        found += [(os.path.join(parent, name), f"{inside}/{name}") for name in sorted(files)]
    return found


def relative_includes(text, relative):
    """The text with its includes of nlohmann/json and of ezu_chat.h made
    relative to relative, the file's place under WEBGL_SOURCES."""
    up = os.path.relpath(".", os.path.dirname(relative) or ".")

    def relative_to_file(match):
        target = match.group(2) or f"include/{match.group(3)}"
        return f'{match.group(1)}"{os.path.normpath(os.path.join(up, target))}"'
    return INCLUDE.sub(relative_to_file, text)


def add_webgl_sources(source, tree):
    for path, inside in webgl_sources(source):
        relative = f"{WEBGL_SOURCES}/{inside}"
        add_folders(tree, relative)
        with open(path, encoding="utf-8") as original:
            write(os.path.join(tree, relative), relative_includes(original.read(), inside))
        write(os.path.join(tree, f"{relative}.meta"), plugin_meta(relative, {"WebGL": None}))


def main(argv):
    if len(argv) != 5:
        raise SystemExit(__doc__)
    source, stage, work, version = argv[1:]
    binding = os.path.join(source, "bindings", "csharp")
    with open(os.path.join(binding, "package.json"), encoding="utf-8") as manifest:
        declared = json.load(manifest)
    if declared["version"] != version:
        raise SystemExit(f"unity_package.py: bindings/csharp/package.json says version "
                         f"{declared['version']}, the release is {version}")
    tree = os.path.join(work, "package")
    shutil.rmtree(tree, ignore_errors=True)
    shutil.copytree(binding, tree, ignore=shutil.ignore_patterns(*NOT_PACKED))
    for name, packed in ROOT_FILES:
        shutil.copyfile(os.path.join(source, name), os.path.join(tree, packed))
        write(os.path.join(tree, f"{packed}.meta"), text_meta(packed))
    for built, relative, enabled in PLUGINS:
        add_folders(tree, relative)
        shutil.copyfile(os.path.realpath(os.path.join(stage, built)), os.path.join(tree, relative))
        write(os.path.join(tree, f"{relative}.meta"), plugin_meta(relative, enabled))
    add_webgl_sources(source, tree)


if __name__ == "__main__":
    main(sys.argv)
