"""A whole session and the text the client takes, in both delivery modes."""

import pytest

from chat_host import HISTORY, READY, accepted, auth, error, sent, state, teardown, unknown, uuid
from ezu_chat import State


def test_connects_joins_sends_and_settles_every_message(host):
    client = host.client
    assert client.state is State.DISCONNECTED
    assert client.connected("token", 0) is True
    assert client.state is State.CONNECTING
    assert host.take() == [state(1), auth("token")]

    assert client.receive(READY)
    assert host.take() == [state(2), ("ready", READY)]
    assert client.join("lobby", 0)
    assert host.take() == [state(3), ("send", '{"channelId":"lobby","type":"open"}')]
    assert client.receive(HISTORY)
    assert client.state is State.JOINED
    assert host.take() == [state(4), ("history", HISTORY)]

    assert client.send("first", uuid(1), 0)
    assert client.send("second", uuid(2), 100)
    assert host.take() == [sent(1, "first"), sent(2, "second")]
    assert client.receive(accepted(1))
    assert host.take() == [("delivered", accepted(1))]

    client.tick(10099)
    assert host.take() == []
    client.tick(10100)
    assert host.take() == [unknown(2)]

    assert client.send("third", uuid(3), 200)
    host.take()
    client.disconnected()
    assert host.take() == teardown(3)
    assert client.state is State.DISCONNECTED


def test_refusals_are_false_with_the_library_error(host):
    client = host.client
    assert client.send("hi", uuid(1), 0) is False
    assert client.join("lobby", 0) is False
    assert client.receive("{") is False
    assert host.take() == [
        error("Join a chat before sending."),
        error("Wait for a ready connection before joining."),
        error("Invalid Ezu frame."),
    ]


def test_a_service_without_cloud_chat_fails_the_client(host):
    client = host.client
    client.connected("token", 0)
    host.take()
    client.receive('{"type":"ready"}')
    names = [name for name, _ in host.take()]
    assert client.state is State.FAILED
    assert "close" in names


def test_queued_events_are_polled_and_drained(host):
    client = host.client
    client.connected("token", 0)
    if host.mode == "callback":
        assert client.poll() is None
        return
    first = client.poll()
    assert (first.name, first.payload_json()) == ("state", {"state": 1})
    assert [event.name for event in client.events()] == ["send"]
    assert client.poll() is None


def test_text_is_utf8_and_bytes_pass_unchanged(host):
    client = host.client
    host.join_lobby()
    assert client.send("héllo 世界 😀", uuid(1), 0)
    assert client.send(b"caf\xc3\xa9", uuid(2).encode(), 0)
    assert host.take() == [sent(1, "héllo 世界 😀"), sent(2, "café")]

    assert client.send(b"\xff", uuid(3), 0) is False
    assert host.take() == [error("Message is not valid UTF-8.")]


def test_text_that_cannot_cross_whole_is_refused_before_the_library(host):
    client = host.client
    host.join_lobby()
    calls = {
        "token": lambda value: client.connected(value, 0),
        "channel_id": lambda value: client.join(value, 0),
        "text": lambda value: client.send(value, uuid(1), 0),
        "client_id": lambda value: client.send("hi", value, 0),
    }
    refused = [
        ("lone \ud800", UnicodeEncodeError),
        ("hi\0there", ValueError),  # a NUL would cut the text short
        (b"lobby\0", ValueError),
        (None, TypeError),
        (42, TypeError),
    ]
    for name, call in calls.items():
        for value, raised in refused:
            with pytest.raises(raised, match="" if raised is UnicodeEncodeError else f"^{name} "):
                call(value)
    assert host.take() == []

    # A frame is the library's to judge.
    assert client.receive(HISTORY + "\0junk") is False
    assert client.receive(b"{\xff}") is False
    assert host.take() == [error("Invalid Ezu frame.")] * 2
    with pytest.raises(TypeError, match="^frame "):
        client.receive(None)
    assert client.state is State.JOINED


@pytest.mark.parametrize("now", [-(2**63), 2**63 - 1])
def test_any_signed_64_bit_time(host, now):
    assert host.client.connected("token", now)
    host.client.tick(now)


@pytest.mark.parametrize("now, raised", [(2**63, OverflowError), (-(2**63) - 1, OverflowError), (1.5, TypeError)])
def test_times_beyond_the_clock_are_refused(host, now, raised):
    with pytest.raises(raised):
        host.client.connected("token", now)
    with pytest.raises(raised):
        host.client.tick(now)
    assert host.take() == []
