"""Finding the native library and saying clearly where it was looked for."""

import ctypes.util
import os
import shutil
import subprocess
import sys

import pytest

from ezu_chat import LibraryNotFoundError, _native

BUILT = os.environ["EZU_CHAT_LIBRARY"]


def test_the_environment_variable_alone_is_tried_when_set(tmp_path):
    not_a_library = tmp_path / "libezu_chat.so.1"
    not_a_library.write_text("text")
    missing = tmp_path / "missing" / "libezu_chat.so.1"
    for path in (missing, not_a_library):
        with pytest.raises(LibraryNotFoundError) as raised:
            _native.load({"EZU_CHAT_LIBRARY": str(path)})
        message = str(raised.value)
        assert str(path) in message
        assert "EZU_CHAT_LIBRARY" in message
        assert _native.PACKAGE_DIR not in message.splitlines()[1]
    assert isinstance(raised.value, OSError)


def test_a_library_without_the_functions_is_refused():
    other = ctypes.util.find_library("m")
    with pytest.raises(LibraryNotFoundError, match="ezu_create"):
        _native.load({"EZU_CHAT_LIBRARY": other})


def test_a_copy_in_the_package_comes_first(tmp_path, monkeypatch):
    monkeypatch.setattr(_native, "PACKAGE_DIR", str(tmp_path))
    copy = tmp_path / _native.FILE_NAMES[0]
    shutil.copy(BUILT, copy)
    assert next(_native.candidates({})) == str(copy)
    assert _native.load({})._name == str(copy)


def test_every_place_tried_is_named():
    # In a fresh process: here the library is loaded already, and the loader
    # would hand it out again for its bare name.
    environment = {k: v for k, v in os.environ.items() if k not in ("EZU_CHAT_LIBRARY", "LD_LIBRARY_PATH")}
    result = subprocess.run(
        [sys.executable, "-c", "import ezu_chat; ezu_chat.Client()"],
        env=environment, capture_output=True, text=True, check=False,
    )
    if result.returncode == 0:
        pytest.skip("the system's loader finds an installed ezu_chat")
    tried = [os.path.join(_native.PACKAGE_DIR, name) for name in _native.FILE_NAMES]
    assert "LibraryNotFoundError" in result.stderr
    for place in tried + [_native.FILE_NAMES[0]]:
        assert place + ": " in result.stderr
