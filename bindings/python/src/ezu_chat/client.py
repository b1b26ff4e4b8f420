"""One chat connection's client, in callback or queue mode."""

import ctypes
import enum
import itertools
import json
import threading
import weakref
from typing import NamedTuple

from . import _native
from ._text import argument, as_frame, clock, take_all


class State(enum.IntEnum):
    """The client states, numbered as in the "state" event payload."""

    DISCONNECTED = 0
    CONNECTING = 1
    READY = 2
    JOINING = 3
    JOINED = 4
    FAILED = 5


class Event(NamedTuple):
    """One event: its name and its JSON object payload as text."""

    name: str
    payload: str

    def payload_json(self):
        """The payload parsed into a dict."""
        return json.loads(self.payload)


class _Delivery:
    """What the library's callback reaches: the handler and the first exception
    it raised during the native call in progress."""

    __slots__ = ("handler", "raised", "__weakref__")

    def __init__(self, handler):
        self.handler = handler
        self.raised = None

    def deliver(self, name, payload):
        # Nothing may propagate into the library: ctypes would print the
        # exception and drop it.
        try:
            self.handler(Event(name.decode("utf-8"), payload.decode("utf-8")))
        except BaseException as error:  # interrupts too: raised again after the call
            if self.raised is None:
                self.raised = error


# The native callback reaches a delivery only through this table of weak
# references, keyed by the user_data given to ezu_create: nothing the library
# or the finalizer holds leads back to the client, so a handler that refers to
# its client (a bound method) does not keep it alive.
_deliveries = {}
_keys = itertools.count(1)


@_native.EVENT_FN
def _trampoline(user_data, name, payload):
    reference = _deliveries.get(user_data)
    delivery = None if reference is None else reference()
    if delivery is not None:
        delivery.deliver(name, payload)


def _destroy(library, handle, key, lock):
    with lock:
        library.ezu_destroy(handle)
    _deliveries.pop(key, None)


class Client:
    """A chat client. With a handler, every event is handed to handler(event)
    during the call that raised it (callback mode); without one, events wait
    for poll() and events() (queue mode).

    connected, join, send and receive return True when the library carried
    the request out, False when it refused it (most refusals raise an "error"
    event saying why) or ignored it. A text argument that is not str or bytes
    raises TypeError; one holding a NUL character, which the library would see
    cut short, raises ValueError (a str with a lone surrogate raises
    UnicodeEncodeError, a ValueError too). A frame is the library's to judge:
    one holding a NUL goes over as a null frame, reported as invalid.

    An exception raised by the handler is kept until the native call is over
    and then raised from the method that made it; later events of that call
    still reach the handler, so no message outcome goes unseen, and only the
    first exception of a call is raised.

    Calls on one client from several threads are serialised: each waits until
    the call in progress on another thread has returned. The handler runs on
    the thread whose call raised the event and may call its own client (the
    nested call works on the client as it stands); it must not wait for
    another thread that uses the same client, which would wait for it in turn.

    close() releases the native client (so does leaving a with block, or the
    garbage collector as a last resort, even when the handler refers back to
    the client); any later call raises ValueError.
    """

    def __init__(self, handler=None):
        library = _native.library()
        if handler is None:
            self._delivery = None
            callback, key = _native.EVENT_FN(), None
        elif callable(handler):
            self._delivery = _Delivery(handler)
            callback, key = _trampoline, next(_keys)
            _deliveries[key] = weakref.ref(self._delivery)
        else:
            raise TypeError("handler must be callable or None")
        handle = library.ezu_create(callback, key)
        if not handle:
            _deliveries.pop(key, None)
            raise MemoryError("ezu_create could not allocate a client")
        self._library = library
        self._handle = handle
        self._lock = threading.RLock()
        self._release = weakref.finalize(self, _destroy, library, handle, key, self._lock)

    def __enter__(self):
        return self

    def __exit__(self, *_exception):
        self.close()

    def close(self):
        """Releases the native client and the handler; closing again does
        nothing. From inside the handler, the call in progress goes on without
        delivering anything more."""
        with self._lock:
            self._handle = None
            self._delivery = None
            self._release()

    @property
    def closed(self):
        return self._handle is None

    @property
    def state(self):
        with self._lock:
            return State(self._library.ezu_state(self._open()))

    def connected(self, token, now):
        """The host's connection is open: authenticates with the player's token."""
        return self._call(self._library.ezu_connected, argument(token, "token"), clock(now))

    def join(self, channel_id, now):
        """Asks to join a channel; its history completes the join."""
        return self._call(self._library.ezu_join, argument(channel_id, "channel_id"), clock(now))

    def send(self, text, client_id, now):
        """Sends a message under client_id, a fresh UUID chosen by the host."""
        return self._call(
            self._library.ezu_send, argument(text, "text"), argument(client_id, "client_id"), clock(now))

    def receive(self, frame):
        """Hands over one frame received from the chat service (str or bytes)."""
        return self._call(self._library.ezu_receive, as_frame(frame))

    def tick(self, now):
        """Advances the clock: overdue connects, joins and messages time out."""
        self._call(self._library.ezu_tick, clock(now))

    def disconnected(self):
        """The host's connection has closed; pending messages are reported."""
        self._call(self._library.ezu_disconnected)

    def poll(self):
        """The oldest queued event, or None (always None in callback mode)."""
        name = ctypes.c_void_p()
        payload = ctypes.c_void_p()
        with self._lock:
            if not self._library.ezu_poll_event(self._open(), ctypes.byref(name), ctypes.byref(payload)):
                return None
        return Event(*take_all(name.value, payload.value))

    def events(self):
        """Yields queued events until the queue is empty."""
        while (event := self.poll()) is not None:
            yield event

    def _open(self):
        if self._handle is None:
            raise ValueError("the ezu_chat client is closed")
        return self._handle

    def _call(self, function, *arguments):
        with self._lock:
            handle = self._open()
            delivery = self._delivery
            if delivery is None:
                return bool(function(handle, *arguments))
            outer, delivery.raised = delivery.raised, None
            try:
                result = function(handle, *arguments)
            finally:
                raised, delivery.raised = delivery.raised, outer
        if raised is not None:
            raise raised
        return bool(result)
