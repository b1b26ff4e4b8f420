"""The library's stateless helpers: pairing request bodies and reading one
member of a JSON document. Each returns a str, or None where the library
returns null (text that is not well-formed UTF-8, a missing member, an invalid
document) and for text holding a NUL byte, which the library cannot take whole."""

from . import _native
from ._text import argument, take


def _call(function, *texts):
    arguments = [argument(text) for text in texts]
    if None in arguments:
        return None
    return take(function(*arguments))


def pair_body(challenge, channel_id, name):
    """The JSON body {"challenge","channelId","name"} of a pairing request."""
    return _call(_native.library().ezu_pair_body, challenge, channel_id, name)


def exchange_body(code, verifier):
    """The JSON body {"code","verifier"} of a pairing exchange."""
    return _call(_native.library().ezu_exchange_body, code, verifier)


def json_string(json_text, key):
    """The member key of the top-level object of json_text: a string's content,
    any other value as compact JSON."""
    return _call(_native.library().ezu_json_string, json_text, key)
