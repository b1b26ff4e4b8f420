"""The library's stateless helpers: pairing request bodies and reading one
member of a JSON document. Each returns a str, or None where the library
returns null (bytes that are not well-formed UTF-8, a missing member, an
invalid document). An argument that is not str or bytes raises TypeError, and
one holding a NUL character, which the library cannot take whole, ValueError."""

from . import _native
from ._text import argument, take


def pair_body(challenge, channel_id, name):
    """The JSON body {"challenge","channelId","name"} of a pairing request."""
    return take(_native.library().ezu_pair_body(
        argument(challenge, "challenge"), argument(channel_id, "channel_id"), argument(name, "name")))


def exchange_body(code, verifier):
    """The JSON body {"code","verifier"} of a pairing exchange."""
    return take(_native.library().ezu_exchange_body(argument(code, "code"), argument(verifier, "verifier")))


def json_string(json_text, key):
    """The member key of the top-level object of json_text: a string's content,
    any other value as compact JSON."""
    return take(_native.library().ezu_json_string(argument(json_text, "json_text"), argument(key, "key")))
