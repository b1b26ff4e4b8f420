"""JSON text frames as the service reads and writes them."""

import json

# Longest string member the service takes from a peer, in UTF-8 bytes, unless
# a caller asks for less.
DEFAULT_MAX_BYTES = 4096


def encode(value):
    """Compact JSON text with non-ASCII characters kept as they are."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def decode_object(text):
    """The JSON object in text, or None when text is not one.

    Python's parser recurses per nesting level, so a deeply nested text ends in
    RecursionError rather than ValueError; both mean the same to a peer.
    """
    try:
        value = json.loads(text)
    except (ValueError, RecursionError):
        return None
    return value if isinstance(value, dict) else None


def string_member(frame, key, max_bytes=DEFAULT_MAX_BYTES):
    """frame[key] when it is a string of 1 to max_bytes UTF-8 bytes, else None.

    JSON escapes can spell lone surrogates, which have no UTF-8 form: such a
    string could never be sent on, so it counts as missing.
    """
    value = frame.get(key)
    if not isinstance(value, str):
        return None
    try:
        size = len(value.encode("utf-8"))
    except UnicodeEncodeError:
        return None
    return value if 0 < size <= max_bytes else None
