"""Python binding of ezu_chat, the native client library of the Ezu game chat.

The library does no I/O: the host owns the connection and the clock, reports
what happened (Client.connected, receive, tick, disconnected) and what the
player wants (join, send), and gets everything back as events: a name and a
JSON payload. "send" events carry a frame to transmit unchanged; on "close",
or when the client enters State.FAILED, the host closes its connection and
then calls disconnected().

Text arguments are str (encoded as UTF-8) or bytes (passed as they are).
"""

from ._native import LibraryNotFoundError
from .client import Client, Event, State
from .utilities import exchange_body, json_string, pair_body

__all__ = [
    "Client",
    "Event",
    "LibraryNotFoundError",
    "State",
    "exchange_body",
    "json_string",
    "pair_body",
]
