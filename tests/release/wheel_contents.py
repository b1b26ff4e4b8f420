"""Checks every wheel of the release in DIST without installing it: the file
name's tag is the one inside, the platform's native library is in the
package and built for that platform's CPU, every file matches its RECORD
line, and the license and version are there.

  python wheel_contents.py DIST VERSION
"""

import base64
import hashlib
import os
import struct
import sys
import zipfile

from check_report import report

# Platform tag, the library's name in the package, and how to read its CPU.
ELF_MACHINES = {0x3E: "x86-64", 0xB7: "aarch64"}
PE_MACHINES = {0x8664: "x86-64"}
PLATFORMS = {
    "manylinux_2_17_x86_64": ("libezu_chat.so.1", "x86-64"),
    "manylinux_2_17_aarch64": ("libezu_chat.so.1", "aarch64"),
    "win_amd64": ("ezu_chat.dll", "x86-64"),
}


def cpu(binary):
    if binary[:4] == b"\x7fELF":
        return ELF_MACHINES.get(struct.unpack_from("<H", binary, 18)[0], "other")
    if binary[:2] == b"MZ":
        pe = struct.unpack_from("<I", binary, 0x3C)[0]
        if binary[pe:pe + 4] == b"PE\0\0":
            return PE_MACHINES.get(struct.unpack_from("<H", binary, pe + 4)[0], "other")
    return "not a library"


def digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def problems(path, version, tag):
    library, machine = PLATFORMS[tag]
    info = f"ezu_chat-{version}.dist-info"
    with zipfile.ZipFile(path) as wheel:
        files = {name: wheel.read(name) for name in wheel.namelist()}
    found = []
    wheel_file = files.get(f"{info}/WHEEL", b"").decode()
    if f"Tag: py3-none-{tag}\n" not in wheel_file or "Root-Is-Purelib: false" not in wheel_file:
        found.append(f"WHEEL does not say py3-none-{tag}, platform specific: {wheel_file!r}")
    if f"\nVersion: {version}\n" not in files.get(f"{info}/METADATA", b"").decode():
        found.append(f"METADATA does not give version {version}")
    if not files.get(f"{info}/LICENSE"):
        found.append("no license")
    binary = files.get(f"ezu_chat/{library}")
    if binary is None:
        found.append(f"no ezu_chat/{library}")
    elif cpu(binary) != machine:
        found.append(f"ezu_chat/{library} is for {cpu(binary)}, not {machine}")
    record = {}
    for line in files.get(f"{info}/RECORD", b"").decode().splitlines():
        name, hashed, size = line.rsplit(",", 2)
        record[name] = (hashed, size)
    for name, data in files.items():
        if name != f"{info}/RECORD" and record.get(name) != (digest(data), str(len(data))):
            found.append(f"{name} does not match its RECORD line")
    return found


def main():
    dist, version = sys.argv[1:]
    wheels = [(tag, os.path.join(dist, f"ezu_chat-{version}-py3-none-{tag}.whl"))
              for tag in PLATFORMS]
    report([(os.path.basename(path),
             lambda tag=tag, path=path:
                 problems(path, version, tag) if os.path.exists(path) else ["missing"])
            for tag, path in wheels])


if __name__ == "__main__":
    main()
