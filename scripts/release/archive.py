#!/usr/bin/python3
"""Packs a directory into a release archive whose bytes depend only on the
files' contents and names: entries sorted, owners root, every time
SOURCE_DATE_EPOCH, modes 0755 (folders, executables) or 0644.

  archive.py tgz OUTPUT DIRECTORY PREFIX   a .tgz with DIRECTORY's tree under PREFIX/
  archive.py wheel OUTPUT DIRECTORY        a wheel of DIRECTORY's tree; its RECORD
                                           (in the one *.dist-info folder) is written here
"""

import base64
import gzip
import hashlib
import io
import os
import sys
import tarfile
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


def write_tgz(output, directory, prefix):
    names = [""] + tree(directory)
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name in names:
            path = os.path.join(directory, name)
            if os.path.islink(path):
                raise SystemExit(f"archive.py: {path} is a symbolic link; copy the file instead")
            entry = tarfile.TarInfo(f"{prefix}/{name}".rstrip("/"))
            entry.mtime = epoch()
            entry.mode = mode(path)
            entry.uid = entry.gid = 0
            entry.uname = entry.gname = ""
            if os.path.isdir(path):
                entry.type = tarfile.DIRTYPE
                archive.addfile(entry)
            else:
                entry.size = os.path.getsize(path)
                with open(path, "rb") as data:
                    archive.addfile(entry, data)
    with open(output, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=epoch(), compresslevel=9) as packed:
            packed.write(buffer.getvalue())


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def write_wheel(output, directory):
    names = [name for name in tree(directory) if os.path.isfile(os.path.join(directory, name))]
    info = sorted({name.split("/")[0] for name in names if name.split("/")[0].endswith(".dist-info")})
    if len(info) != 1:
        raise SystemExit(f"archive.py: {directory} needs exactly one .dist-info folder, has {info}")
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
    if len(argv) == 5 and argv[1] == "tgz":
        write_tgz(*argv[2:])
    elif len(argv) == 4 and argv[1] == "wheel":
        write_wheel(*argv[2:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
