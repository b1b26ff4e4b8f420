"""Closing a client: by hand, by a with block, and what a closed client does."""

import pytest

from chat_host import READY, uuid
import ezu_chat


def test_a_closed_client_refuses_every_call():
    with ezu_chat.Client() as client:
        assert client.connected("token", 0)
        assert not client.closed
    assert client.closed
    calls = [
        lambda: client.state,
        lambda: client.connected("token", 0),
        lambda: client.join("lobby", 0),
        lambda: client.send("hi", uuid(1), 0),
        lambda: client.receive(READY),
        lambda: client.tick(0),
        lambda: client.disconnected(),
        lambda: client.poll(),
        lambda: next(client.events()),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="closed"):
            call()
    client.close()


def test_a_with_block_closes_on_an_exception_too():
    with pytest.raises(RuntimeError):
        with ezu_chat.Client(lambda event: None) as client:
            raise RuntimeError
    assert client.closed


def test_handler_must_be_callable():
    with pytest.raises(TypeError):
        ezu_chat.Client("not a handler")
