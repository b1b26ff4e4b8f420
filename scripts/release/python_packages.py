#!/usr/bin/python3
"""Makes the Python binding's wheels, one for each platform staged with that
platform's native library inside the package, and lays out in WORK the tree
of its sdist (ezu_chat-VERSION/), pure Python, which loads the library
installed on the system.

  python_packages.py SOURCE STAGE WORK DIST VERSION
"""

import os
import shutil
import sys
import tomllib

import wheel_archive

# Stage folder, wheel platform tag, where the library lies in the stage, and
# the name the binding looks for first beside its own files. The Linux tags
# name the newest glibc the library needs, which tests/release/glibc.sh checks.
PLATFORMS = (
    ("linux-x86_64", "manylinux_2_17_x86_64", "lib/libezu_chat.so.1", "libezu_chat.so.1"),
    ("linux-aarch64", "manylinux_2_17_aarch64", "lib/libezu_chat.so.1", "libezu_chat.so.1"),
    ("windows-x86_64", "win_amd64", "bin/ezu_chat.dll", "ezu_chat.dll"),
)


# The licence files each package carries: the project's and the notices of
# the code of others compiled into the library.
LICENSE_FILES = ("LICENSE", "THIRD_PARTY_NOTICES.md")


def metadata(project, version, readme):
    """The core metadata; its body, the description, is the project's README."""
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {version}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
        *(f"Classifier: {classifier}" for classifier in project.get("classifiers", [])),
        *(f"License-File: {name}" for name in LICENSE_FILES),
        *(f"Project-URL: {label}, {url}" for label, url in project.get("urls", {}).items()),
        "Description-Content-Type: text/markdown",
    ]
    return "\n".join(lines) + "\n\n" + readme


def readme(source, project):
    """The page pyproject.toml names as the project's readme: the users' page."""
    with open(os.path.join(source, "bindings", "python", project["readme"]), encoding="utf-8") as page:
        return page.read()


def copy_package(binding, destination):
    """The binding's modules, without anything a run of them left behind."""
    shutil.copytree(os.path.join(binding, "src", "ezu_chat"), destination,
                    ignore=shutil.ignore_patterns("__pycache__", "*.pyc", "*.so*", "*.dll", "*.dylib"))


def copy_license_files(source, destination):
    for name in LICENSE_FILES:
        shutil.copyfile(os.path.join(source, name), os.path.join(destination, name))


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def wheel(source, stage, work, dist, version, project, platform):
    folder, tag, library, installed_name = platform
    built = os.path.join(stage, folder, library)
    if not os.path.isfile(built):
        raise SystemExit(f"python_packages.py: {built} is missing")
    distribution = project["name"].replace("-", "_")
    tree = os.path.join(work, f"wheel-{tag}")
    shutil.rmtree(tree, ignore_errors=True)
    copy_package(os.path.join(source, "bindings", "python"), os.path.join(tree, "ezu_chat"))
    # The file itself, not the symbolic link that names it in the stage.
    shutil.copyfile(os.path.realpath(built), os.path.join(tree, "ezu_chat", installed_name))
    os.chmod(os.path.join(tree, "ezu_chat", installed_name), 0o755)
    info = os.path.join(tree, f"{distribution}-{version}.dist-info")
    os.makedirs(info)
    copy_license_files(source, info)
    write(os.path.join(info, "METADATA"), metadata(project, version, readme(source, project)))
    write(os.path.join(info, "WHEEL"),
          "Wheel-Version: 1.0\nGenerator: ezu_chat release\n"
          f"Root-Is-Purelib: false\nTag: py3-none-{tag}\n")
    output = os.path.join(dist, f"{distribution}-{version}-py3-none-{tag}.whl")
    wheel_archive.write_wheel(output, tree)
    return output


def sdist_tree(source, work, version, project):
    distribution = project["name"].replace("-", "_")
    tree = os.path.join(work, f"{distribution}-{version}")
    shutil.rmtree(tree, ignore_errors=True)
    binding = os.path.join(source, "bindings", "python")
    copy_package(binding, os.path.join(tree, "src", "ezu_chat"))
    shutil.copyfile(os.path.join(binding, "pyproject.toml"), os.path.join(tree, "pyproject.toml"))
    shutil.copyfile(os.path.join(binding, project["readme"]), os.path.join(tree, project["readme"]))
    copy_license_files(source, tree)
    write(os.path.join(tree, "PKG-INFO"), metadata(project, version, readme(source, project)))


def main(argv):
    if len(argv) != 6:
        raise SystemExit(__doc__)
    source, stage, work, dist, version = argv[1:]
    with open(os.path.join(source, "bindings", "python", "pyproject.toml"), "rb") as toml:
        project = tomllib.load(toml)["project"]
    if project["version"] != version:
        raise SystemExit(f"python_packages.py: bindings/python/pyproject.toml says version "
                         f"{project['version']}, the release is {version}")
    for platform in PLATFORMS:
        print(os.path.basename(wheel(source, stage, work, dist, version, project, platform)))
    sdist_tree(source, work, version, project)


if __name__ == "__main__":
    main(sys.argv)
