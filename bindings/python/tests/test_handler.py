"""A handler that raises: its exception waits until the native call is over
and is raised from the method that made it; the library never sees it."""

import gc
import weakref

import pytest

from chat_host import HISTORY, READY, auth, state, teardown, unknown, uuid
import ezu_chat
from ezu_chat import State


class Raised(Exception):
    pass


def names(events):
    return [name for name, _ in events]


def test_raised_after_the_remaining_events_and_the_client_goes_on(called, capfd):
    client = called.client

    def react(event):
        if event.name == "state":
            raise Raised("state")

    called.react = react
    with pytest.raises(Raised, match="state"):
        client.connected("token", 0)
    assert called.take() == [state(1), auth("token")]
    assert client.state is State.CONNECTING

    called.react = None
    assert client.receive(READY)
    assert names(called.take()) == ["state", "ready"]
    # ctypes prints an exception that escapes a callback; none did.
    assert capfd.readouterr().err == ""


def test_every_method_raises_what_its_events_raised(called):
    client = called.client

    def react(_event):
        raise Raised()

    called.react = react
    calls = [
        lambda: client.connected("token", 0),
        lambda: client.receive(READY),
        lambda: client.join("lobby", 0),
        lambda: client.receive(HISTORY),
        lambda: client.send("hi", uuid(1), 0),
        lambda: client.tick(10000),
        lambda: client.disconnected(),
    ]
    for call in calls:
        with pytest.raises(Raised):
            call()
    assert names(called.take()) == [
        "state", "send", "state", "ready", "state", "send", "state", "history",
        "send", "delivery-unknown", "state", "disconnected",
    ]
    client.tick(20000)
    assert called.take() == []


def test_no_outcome_is_lost_when_the_handler_raises(called):
    client = called.client
    called.join_lobby()
    for n in (1, 2, 3):
        assert client.send("hi", uuid(n), 0)
    called.take()

    def react(event):
        raise Raised(event.payload_json()["clientId"])

    called.react = react
    with pytest.raises(Raised, match=uuid(1)):
        client.tick(10000)
    assert called.take() == [unknown(1), unknown(2), unknown(3)]

    called.react = None
    client.disconnected()
    assert called.take() == teardown()


def test_interrupts_are_kept_too(called):
    def react(_event):
        raise KeyboardInterrupt

    called.react = react
    with pytest.raises(KeyboardInterrupt):
        called.client.connected("token", 0)
    assert names(called.take()) == ["state", "send"]


def test_nested_calls_raise_only_their_own(called):
    client = called.client
    client.connected("token", 0)
    client.receive(READY)
    called.take()
    nested = []

    def raise_then_tick(event):
        if event.name == "state":
            raise Raised("outer")
        try:
            client.tick(1)  # raises no event, so has nothing to raise
        except Raised:
            nested.append("tick raised")

    called.react = raise_then_tick
    with pytest.raises(Raised, match="outer"):
        client.join("lobby", 0)
    assert nested == []

    def send_from_history(event):
        if event.name == "history":
            try:
                client.send("hi", uuid(1), 0)
            except LookupError:
                nested.append("send raised")
        if event.name == "send":
            raise LookupError("nested")

    called.react = send_from_history
    assert client.receive(HISTORY)
    assert nested == ["send raised"]


def test_the_handler_may_close_its_client(called):
    client = called.client

    def close_and_collect(event):
        client.close()
        gc.collect()  # the callback object must survive until the call returns

    called.react = close_and_collect
    client.connected("token", 0)
    assert names(called.seen) == ["state"]
    assert client.closed


def test_an_unreachable_client_is_released_with_its_handler():
    class Handler:
        def __call__(self, event):
            pass

    handler = Handler()
    watch = weakref.ref(handler)
    client = ezu_chat.Client(handler)
    client.connected("token", 0)
    del handler, client
    gc.collect()
    assert watch() is None


class Owner:
    """A host that keeps its client and hands it its own bound method, so the
    handler refers back to the client."""

    def __init__(self):
        self.client = ezu_chat.Client(self.on_event)

    def on_event(self, event):
        pass


def test_a_client_whose_handler_refers_back_to_it_is_released(monkeypatch):
    real = ezu_chat._native.library()
    destroyed = []

    class Recording:
        def __getattr__(self, name):
            return getattr(real, name)

        def ezu_destroy(self, handle):
            destroyed.append(handle)
            real.ezu_destroy(handle)

    monkeypatch.setattr(ezu_chat._native, "library", Recording)
    owner = Owner()
    assert owner.client.connected("token", 0)
    handle = owner.client._handle
    watch = weakref.ref(owner.client)
    del owner
    gc.collect()
    assert watch() is None
    assert destroyed == [handle]
