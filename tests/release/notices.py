"""Checks that every archive and package of the release carries the
third-party notices and, where it holds documentation, the changelog, each
the same as the tree's, that the changelog's top entry is this version's, and
that each Debian package's copyright file is machine-readable and names the
code of others compiled into that package.

  python notices.py DIST VERSION SOURCE
"""

import io
import os
import re
import subprocess
import sys
import tarfile
import zipfile

from check_report import report

NOTICES = "THIRD_PARTY_NOTICES.md"
CHANGELOG = "CHANGELOG.md"
COPYRIGHT_FORMAT = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def artifacts(version):
    """Each artifact: its file name and, for each of the tree's files it must
    carry, the name of the member that holds it."""
    archive = {NOTICES: NOTICES, CHANGELOG: CHANGELOG}
    wheel_info = f"ezu_chat-{version}.dist-info"
    found = [(f"ezu_chat-{version}-{platform}.{ext}",
              {tree: f"ezu_chat-{version}-{platform}/{packed}" for tree, packed in archive.items()})
             for platform, ext in (("linux-x86_64", "tar.gz"), ("linux-aarch64", "tar.gz"),
                                   ("windows-x86_64", "zip"), ("linux-x86_64-debug", "tar.gz"),
                                   ("linux-aarch64-debug", "tar.gz"), ("windows-x86_64-debug", "zip"))]
    found += [(f"ezu_chat-{version}-py3-none-{tag}.whl", {NOTICES: f"{wheel_info}/{NOTICES}"})
              for tag in ("manylinux_2_17_x86_64", "manylinux_2_17_aarch64", "win_amd64")]
    found += [
        (f"ezu_chat-{version}.tar.gz", {NOTICES: f"ezu_chat-{version}/{NOTICES}"}),
        (f"ezu-chat-{version}.tgz", {NOTICES: f"package/{NOTICES}", CHANGELOG: f"package/{CHANGELOG}"}),
        (f"com.ezu.chat-{version}.tgz",
         {NOTICES: "package/Third Party Notices.md", CHANGELOG: f"package/{CHANGELOG}"}),
        (f"Ezu.Chat.{version}.nupkg", archive),
        (f"ezu_chat-{version}-docs.tar.gz",
         {tree: f"ezu_chat-{version}-docs/{tree}" for tree in archive}),
    ]
    return found


def members(path):
    """The archive's files by name, without a leading ./."""
    if path.endswith((".zip", ".whl", ".nupkg")):
        with zipfile.ZipFile(path) as archive:
            return {name: archive.read(name) for name in archive.namelist()}
    if path.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], check=True,
                              capture_output=True).stdout
        source = tarfile.open(fileobj=io.BytesIO(data))
    else:
        source = tarfile.open(path)
    with source:
        return {member.name.removeprefix("./"): source.extractfile(member).read()
                for member in source.getmembers() if member.isfile()}


def artifact_problems(path, wanted, source):
    found = members(path)
    problems = []
    for tree_name, member in wanted.items():
        with open(os.path.join(source, tree_name), "rb") as tree_file:
            expected = tree_file.read()
        if member not in found:
            problems.append(f"no {member}")
        elif found[member] != expected:
            problems.append(f"{member} differs from the tree's {tree_name}")
    return problems


def changelog_problems(source, version):
    with open(os.path.join(source, CHANGELOG), encoding="utf-8") as changelog:
        entries = re.findall(r"^## \[([^]]+)\]", changelog.read(), re.MULTILINE)
    if not entries:
        return ["no entry"]
    return [] if entries[0] == version else [f"the top entry is {entries[0]}, not {version}"]


# The code of others compiled into each Debian package, by the Files
# stanza's pattern and its licence.
DEB_THIRD_PARTIES = {
    "libezu-chat1": {"nlohmann/*": "Expat", "libstdc++/*": "GPL-3+ with GCC-exception-3.1 exception"},
    "libezu-chat-session1": {"nlohmann/*": "Expat", "boost/*": "BSL-1.0", "openssl/*": "Apache-2.0",
                             "libstdc++/*": "GPL-3+ with GCC-exception-3.1 exception"},
}


def stanzas(text):
    return [dict(re.findall(r"^([A-Za-z-]+): ?(.*)$", block, re.MULTILINE))
            for block in text.split("\n\n") if block.strip()]


def deb_problems(path, package):
    copyright_file = f"usr/share/doc/{package}/copyright"
    text = members(path).get(copyright_file, b"").decode()
    if not text.startswith(COPYRIGHT_FORMAT + "\n"):
        return [f"{copyright_file} does not start with {COPYRIGHT_FORMAT}"]
    found = stanzas(text)
    files = {stanza["Files"]: stanza.get("License") for stanza in found if "Files" in stanza}
    licences = {stanza["License"] for stanza in found if "License" in stanza and "Files" not in stanza}
    problems = [] if files.get("*") == "Expat" else ["no Files: * stanza for the project under Expat"]
    for pattern, licence in DEB_THIRD_PARTIES.get(package, {}).items():
        if files.get(pattern) != licence:
            problems.append(f"no Files: {pattern} stanza under {licence}")
    problems += [f"no License: {name} stanza" for name in set(files.values()) - licences]
    return problems


def main():
    dist, version, source = sys.argv[1:]
    parts = [(f"{CHANGELOG} top entry", lambda: changelog_problems(source, version))]
    for name, wanted in artifacts(version):
        path = os.path.join(dist, name)
        parts.append((name, lambda path=path, wanted=wanted:
                      artifact_problems(path, wanted, source) if os.path.exists(path) else ["missing"]))
    debs = sorted(name for name in os.listdir(dist) if name.endswith(".deb"))
    parts += [(name, lambda name=name: deb_problems(os.path.join(dist, name), name.split("_")[0]))
              for name in debs]
    if not debs:
        parts.append(("Debian packages", lambda: ["none in the release"]))
    report(parts)


if __name__ == "__main__":
    main()
