"""Text across the boundary: the library takes and gives NUL-terminated UTF-8."""

import ctypes
import operator

from . import _native

_INT64_MIN = -(2**63)
_INT64_MAX = 2**63 - 1


def encode(text, name):
    """A str as UTF-8, strictly: a lone surrogate raises UnicodeEncodeError
    rather than reaching the library altered. Bytes are passed on as they are,
    so the library judges them itself."""
    if isinstance(text, str):
        return text.encode("utf-8")
    if isinstance(text, bytes):
        return text
    raise TypeError(f"{name} must be str or bytes, not {type(text).__name__}")


def argument(text, name):
    """A text argument as the library takes it, whole: a NUL inside it, which
    the library would see as its end, raises ValueError."""
    data = encode(text, name)
    if b"\0" in data:
        raise ValueError(f"{name} holds a NUL character, which would cut it short")
    return data


def as_frame(text):
    """A frame received from the service, for the library to judge: one
    holding a NUL byte goes over as a null frame, which it reports as invalid."""
    data = encode(text, "frame")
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
