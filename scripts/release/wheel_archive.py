#!/usr/bin/python3
"""Packs a directory into a wheel whose bytes depend only on the files'
contents and names: entries sorted (the package first, then its .dist-info
folder with its RECORD, written here, last), every time SOURCE_DATE_EPOCH,
modes 0755 (executables) or 0644.

  wheel_archive.py OUTPUT DIRECTORY
"""

import base64
import hashlib
import os
import sys
import time
import zipfile

# Zip times start in 1980.
ZIP_EPOCH = 315532800


def epoch():
    return int(os.environ["SOURCE_DATE_EPOCH"])


def tree(directory):
    """Every file and folder under directory, relative, '/'-separated, sorted."""
    found = []
    for root, folders, files in os.walk(directory):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(root, name), directory).replace(os.sep, "/"))
    return sorted(found)


def mode(path):
    return 0o755 if os.path.isdir(path) or os.access(path, os.X_OK) else 0o644


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def write_wheel(output, directory):
    names = [name for name in tree(directory) if os.path.isfile(os.path.join(directory, name))]
    info = sorted({name.split("/")[0] for name in names if name.split("/")[0].endswith(".dist-info")})
    if len(info) != 1:
        raise SystemExit(f"wheel_archive.py: {directory} needs exactly one .dist-info folder, has {info}")
    record = f"{info[0]}/RECORD"
    # The package first and its metadata last, RECORD at the very end, as
    # installers expect to find them.
    names = [n for n in names if not n.startswith(info[0])] + [n for n in names if n.startswith(info[0])]
    when = time.gmtime(max(epoch(), ZIP_EPOCH))[:6]
    lines = []
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in names + [record]:
            if name == record:
                data = "".join(lines + [f"{record},,\n"]).encode()
            else:
                with open(os.path.join(directory, name), "rb") as source:
                    data = source.read()
                lines.append(record_line(name, data))
            entry = zipfile.ZipInfo(name, when)
            entry.external_attr = (0o100000 | mode(os.path.join(directory, name))) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3
            archive.writestr(entry, data, compresslevel=9)


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    write_wheel(*argv[1:])


if __name__ == "__main__":
    main(sys.argv)
