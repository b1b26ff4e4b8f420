#!/usr/bin/env bash
# The Python packages of the release. Every wheel is checked without
# installing it (tag, library and CPU, RECORD, license, version); then, each
# in a virtual environment of its own, installed with pip from the file alone,
# the wheel of this machine and the sdist chat with the local chat service
# over a WebSocket: the wheel with the library it carries, the sdist with the
# one the system's loader finds (here one taken out of that wheel).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
need_packages "${RELEASE_CHECK_PACKAGES[@]}"
. tests/release/support/listeners.sh
python=/usr/bin/python3
wheel=$EZU_DIST/ezu_chat-$EZU_VERSION-py3-none-manylinux_2_17_x86_64.whl
sdist=$EZU_DIST/ezu_chat-$EZU_VERSION.tar.gz
work=$(mktemp -d "${TMPDIR:-/tmp}/ezu-release-wheel.XXXXXX")
trap 'stop_listeners; rm -rf "$work"' EXIT
export PYTHONDONTWRITEBYTECODE=1 PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1
unset EZU_CHAT_LIBRARY PYTHONPATH

"$python" tests/release/wheel_contents.py "$EZU_DIST" "$EZU_VERSION"
start_listener chat_url "$work/service.log" chat /usr/bin/python3 tools/service/ezu_service.py
passed=0

# The environments see the system's site packages for websockets, pip and (for
# the sdist) setuptools to build it with; pip installs from the file alone.
install() {
  local environment=$1 package=$2
  "$python" -m venv --system-site-packages --without-pip "$environment"
  "$environment/bin/python" -m pip install --quiet --no-index --no-deps --no-cache-dir \
    --no-build-isolation "$package"
  "$environment/bin/python" -c 'import importlib.metadata as m, sys; v = m.version("ezu-chat")
sys.exit(0 if v == sys.argv[1] else f"installed version {v}")' "$EZU_VERSION"
}

echo "wheel: $(basename "$wheel")"
install "$work/wheel" "$wheel"
(cd "$work" && "$work/wheel/bin/python" "$OLDPWD/tests/release/python_chat.py" "$chat_url" package)
passed=$((passed + 1))

echo "sdist: $(basename "$sdist")"
install "$work/sdist" "$sdist"
if ls "$work"/sdist/lib/python3*/site-packages/ezu_chat/*ezu_chat*.so* 2>/dev/null; then
  echo "the sdist installed a native library" >&2
  exit 1
fi
mkdir "$work/system"
"$python" -c 'import sys, zipfile; open(sys.argv[2], "wb").write(zipfile.ZipFile(sys.argv[1]).read("ezu_chat/libezu_chat.so.1"))' \
  "$wheel" "$work/system/libezu_chat.so.1"
(cd "$work" && LD_LIBRARY_PATH=$work/system "$work/sdist/bin/python" "$OLDPWD/tests/release/python_chat.py" "$chat_url" system)
passed=$((passed + 1))
echo "$passed passed, 0 failed"
