"""Finding and loading the native library, with the prototypes of its 14 functions."""

import ctypes
import ctypes.util
import functools
import os
import sys
from ctypes import POINTER, c_char_p, c_int, c_int64, c_void_p

#: The event callback: user_data, event name, JSON payload.
EVENT_FN = ctypes.CFUNCTYPE(None, c_void_p, c_char_p, c_char_p)

# Library strings come back as c_void_p: a c_char_p result would be copied
# into bytes and its address lost, so it could never be released.
_PROTOTYPES = {
    "ezu_create": (c_void_p, [EVENT_FN, c_void_p]),
    "ezu_destroy": (None, [c_void_p]),
    "ezu_state": (c_int, [c_void_p]),
    "ezu_string_free": (None, [c_void_p]),
    "ezu_poll_event": (c_int, [c_void_p, POINTER(c_void_p), POINTER(c_void_p)]),
    "ezu_connected": (c_int, [c_void_p, c_char_p, c_int64]),
    "ezu_join": (c_int, [c_void_p, c_char_p, c_int64]),
    "ezu_send": (c_int, [c_void_p, c_char_p, c_char_p, c_int64]),
    "ezu_receive": (c_int, [c_void_p, c_char_p]),
    "ezu_tick": (None, [c_void_p, c_int64]),
    "ezu_disconnected": (None, [c_void_p]),
    "ezu_pair_body": (c_void_p, [c_char_p, c_char_p, c_char_p]),
    "ezu_exchange_body": (c_void_p, [c_char_p, c_char_p]),
    "ezu_json_string": (c_void_p, [c_char_p, c_char_p]),
}

if sys.platform == "win32":
    FILE_NAMES = ("ezu_chat.dll",)
elif sys.platform == "darwin":
    FILE_NAMES = ("libezu_chat.1.dylib", "libezu_chat.dylib")
else:
    FILE_NAMES = ("libezu_chat.so.1", "libezu_chat.so")

ENVIRONMENT_VARIABLE = "EZU_CHAT_LIBRARY"
PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


class LibraryNotFoundError(OSError):
    """The native library could not be loaded from any of the places tried."""


def candidates(environ=os.environ):
    """Where the library is looked for, in order: the path in EZU_CHAT_LIBRARY
    alone when it is set; otherwise a copy inside the package, then the names
    the system's loader resolves (asked for only when needed: find_library may
    start other programs)."""
    chosen = environ.get(ENVIRONMENT_VARIABLE)
    if chosen:
        yield chosen
        return
    for name in FILE_NAMES:
        yield os.path.join(PACKAGE_DIR, name)
    found = ctypes.util.find_library("ezu_chat")
    if found and found != FILE_NAMES[0]:
        yield found
    yield FILE_NAMES[0]


def load(environ=os.environ):
    """Loads the first candidate that is the ezu_chat library, or raises
    LibraryNotFoundError naming every candidate and why it failed."""
    failures = []
    for candidate in candidates(environ):
        if os.path.isabs(candidate) and not os.path.exists(candidate):
            failures.append(f"{candidate}: no such file")
            continue
        try:
            return _declare(ctypes.CDLL(candidate))
        except (OSError, AttributeError) as error:
            failures.append(f"{candidate}: {error}")
    tried = "".join(f"\n  {failure}" for failure in failures)
    raise LibraryNotFoundError(
        f"cannot load the ezu_chat native library; tried:{tried}\n"
        f"Set {ENVIRONMENT_VARIABLE} to the library's full path, place it in "
        f"the package directory {PACKAGE_DIR}, or install it where the system's "
        "loader finds it."
    )


def _declare(library):
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


@functools.lru_cache(maxsize=None)
def library():
    """The loaded library, loaded on first use."""
    return load()
