"""Leaving is bounded: /quit, the end of input, SIGTERM and Ctrl-C end
ezu-chat within its close limit whatever phase the connection is stuck in,
and a second Ctrl-C ends it at once."""

import signal
import time

import pytest

from chat_client import ChatClient, event, notice
import stalling_peer

CLOSE_MS = 500
# Far above the close limit, for a busy machine; far below what a stuck
# phase lasts without a limit (TCP's retries, the 30 s idle time).
EXIT_WITHIN_S = 8

STAGES = {
    "tcp connect": (stalling_peer.FullBacklog, "ws", notice("connecting")),
    "websocket handshake": (stalling_peer.Listener, "ws", notice("connecting")),
    "tls handshake": (stalling_peer.Listener, "wss", notice("connecting")),
    # The client is in its channel; its close frame is never answered.
    "close handshake": (stalling_peer.WebSocketPeer, "ws", event("history")),
}

WAYS = {
    "/quit": lambda process: (process.stdin.write(b"/quit\n"), process.stdin.flush()),
    "end of input": lambda process: process.stdin.close(),
    "SIGTERM": lambda process: process.send_signal(signal.SIGTERM),
    "Ctrl-C": lambda process: process.send_signal(signal.SIGINT),
}


@pytest.fixture
def peers():
    started = []

    def start(kind):
        peer = kind()
        started.append(peer)
        return peer

    yield start
    for peer in started:
        peer.close()


@pytest.mark.parametrize("way", WAYS.values(), ids=WAYS.keys())
@pytest.mark.parametrize("stage", STAGES.values(), ids=STAGES.keys())
def test_leaving_ends_the_program_within_the_close_limit(chat_program, peers, stage, way):
    kind, scheme, reached = stage
    peer = peers(kind)
    client = ChatClient(chat_program, "--close-ms", str(CLOSE_MS), url=peer.url(scheme),
                        token="Rin")
    try:
        client.expect(reached)
        asked = time.monotonic()
        way(client.process)
        status = client.process.wait(EXIT_WITHIN_S * 4)
        took = time.monotonic() - asked
        assert status == 0
        assert took < EXIT_WITHIN_S, f"{took:.1f} s to exit"
        client.expect(notice("exit"))
    finally:
        client.stop()


def test_second_interrupt_exits_at_once(chat_program, peers):
    peer = peers(stalling_peer.WebSocketPeer)
    # Long enough that only the second interrupt can explain an early exit.
    client = ChatClient(chat_program, "--close-ms", "120000", url=peer.url(), token="Rin")
    try:
        client.joined()
        client.process.send_signal(signal.SIGINT)
        client.expect(notice("leaving"))
        client.process.send_signal(signal.SIGINT)
        client.expect(notice("error", error="interrupted again: exiting at once"))
        assert client.process.wait(EXIT_WITHIN_S) == 1
    finally:
        client.stop()


PAIRING_LEFT = {
    "end of input": (lambda process: process.stdin.close(), notice("leaving"), 0),
    "Ctrl-C": (lambda process: process.send_signal(signal.SIGINT),
               notice("error", error="interrupted while pairing"), 1),
}


@pytest.mark.parametrize("way", PAIRING_LEFT.values(), ids=PAIRING_LEFT.keys())
def test_leaving_while_pairing_exits_at_once(chat_program, peers, way):
    """Nothing is connected yet: the pairing request gets no answer, and the
    client leaves without waiting for it."""
    leave, said, expected_status = way
    peer = peers(stalling_peer.Listener)
    client = ChatClient(chat_program, "--pair", "Rin", "--pair-url", peer.url("http"),
                        url="ws://127.0.0.1:9/")
    try:
        # Answered by the frame loop: the client is pairing, its interrupts watched.
        client.type("too early")
        client.expect(notice("error", error="not connected yet: the line is not sent"))
        leave(client.process)
        client.expect(said)
        assert client.process.wait(EXIT_WITHIN_S) == expected_status
        client.expect(notice("exit"))
        assert not any(line.get("host") == "connecting" for _, line in client.output)
    finally:
        client.stop()
