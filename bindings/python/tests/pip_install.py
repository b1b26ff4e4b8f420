"""Installs the package with pip, as a user would, into a fresh virtual
environment, with a copy of the native library placed in the package first,
and checks that the installed package finds that copy and works.

No package index is used: the build backend (setuptools) and pip come from
the system's site packages, which the environment sees.
"""

import argparse
import os
import shutil
import subprocess
import sys
import venv

CHECK = """
import importlib.metadata, os, sys
import ezu_chat
from ezu_chat import _native
package = os.path.dirname(ezu_chat.__file__)
assert package.startswith(sys.prefix), package
assert importlib.metadata.version("ezu-chat") == sys.argv[1], importlib.metadata.version("ezu-chat")
with ezu_chat.Client() as client:
    assert client.connected("token", 0)
    assert [event.name for event in client.events()] == ["state", "send"]
assert os.path.dirname(_native.library()._name) == package, _native.library()._name
print("installed ezu_chat works from", package)
"""


def run(*command, **options):
    print("+", " ".join(command), flush=True)
    subprocess.run(command, check=True, **options)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    project = os.path.join(args.work, "project")
    shutil.copytree(args.source, project, ignore=shutil.ignore_patterns("tests", "__pycache__", "*.egg-info", "build"))
    sys.path.insert(0, os.path.join(project, "src"))
    from ezu_chat import _native  # the copy's own file names, before installing

    shutil.copy(args.library, os.path.join(project, "src", "ezu_chat", _native.FILE_NAMES[0]))

    environment = os.path.join(args.work, "venv")
    venv.create(environment, system_site_packages=True, with_pip=False)
    python = os.path.join(environment, "Scripts" if os.name == "nt" else "bin", "python")
    clean = {k: v for k, v in os.environ.items() if k not in ("EZU_CHAT_LIBRARY", "PYTHONPATH")}
    clean["PIP_CONFIG_FILE"] = os.devnull
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
        "--no-cache-dir", "--disable-pip-version-check", "--quiet", project, env=clean)
    run(python, "-c", CHECK, args.version, env=clean, cwd=args.work)


if __name__ == "__main__":
    main()
