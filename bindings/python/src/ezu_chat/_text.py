"""Text across the boundary: the library takes and gives NUL-terminated UTF-8."""

import ctypes
import operator

from . import _native

_INT64_MIN = -(2**63)
_INT64_MAX = 2**63 - 1


def encode(text):
    """A str as UTF-8, strictly: a lone surrogate raises UnicodeEncodeError
    rather than reaching the library altered. Bytes are passed on as they are,
    so the library judges them itself."""
    if isinstance(text, str):
        return text.encode("utf-8")
    if isinstance(text, bytes):
        return text
    raise TypeError(f"expected str or bytes, not {type(text).__name__}")


def argument(text):
    """The text as the library takes it; None when a NUL byte inside it would
    cut it short, which every function treats as its null argument."""
    data = encode(text)
    return None if b"\0" in data else data


def clock(now):
    """A time value for the library's signed 64-bit clock."""
    value = operator.index(now)
    if not _INT64_MIN <= value <= _INT64_MAX:
        raise OverflowError(f"now={value} does not fit a signed 64-bit clock")
    return value


def take(address):
    """Copies a string handed out by the library and releases it."""
    return take_all(address)[0]


def take_all(*addresses):
    """Copies strings handed out by the library, releases every one of them,
    and decodes the copies (None for a null address)."""
    try:
        copies = [ctypes.string_at(address) if address else None for address in addresses]
    finally:
        for address in addresses:
            _native.library().ezu_string_free(address)
    return tuple(None if copy is None else copy.decode("utf-8") for copy in copies)
