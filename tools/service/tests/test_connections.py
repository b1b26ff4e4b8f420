"""Limits on connections: the time a chat connection gets to open its
WebSocket, and how many connections each listener serves at once."""

import signal
import socket
import time

import pytest
import websockets

from chat_peer import ChatPeer, run
from pairing_client import post
from service_process import LINE_TIMEOUT_S


def response_to_silence(port, sent=b""):
    """What the service sends a peer that sends `sent` and then waits, until
    the service closes the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=LINE_TIMEOUT_S) as peer:
        peer.sendall(sent)
        response = b""
        while chunk := peer.recv(65536):
            response += chunk
    return response


def eventually(check, what):
    """Waits until check() holds: a freed slot shows only once the service has
    noticed the peer is gone."""
    deadline = time.monotonic() + LINE_TIMEOUT_S
    while not check():
        assert time.monotonic() < deadline, what
        time.sleep(0.05)


@pytest.mark.parametrize("sent", [b"", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"])
def test_an_unfinished_opening_handshake_is_answered_408_and_closed(start_service, sent):
    service = start_service("--open-timeout-s", "1")
    assert response_to_silence(service.chat_port, sent).startswith(b"HTTP/1.1 408 ")


def chat_status(service):
    """The HTTP status of a WebSocket handshake with the service (101: open)."""
    async def attempt():
        try:
            peer = await ChatPeer.connect(service.chat_url)
        except websockets.InvalidStatusCode as refused:
            return refused.status_code
        await peer.close()
        return 101

    return run(attempt())


def test_chat_connections_past_the_limit_are_refused_until_one_ends(start_service):
    service = start_service("--max-connections", "2", "--open-timeout-s", "2")
    idle = [socket.create_connection(("127.0.0.1", service.chat_port)) for _ in range(2)]
    try:
        assert chat_status(service) == 503
        for peer in idle:
            peer.settimeout(LINE_TIMEOUT_S)
            assert peer.recv(65536).startswith(b"HTTP/1.1 408 ")
    finally:
        for peer in idle:
            peer.close()
    eventually(lambda: chat_status(service) == 101, "no slot came free")


def test_the_limit_counts_connections_in_the_order_they_arrived(start_service):
    """A busy service accepts several connections before it reads any: the one
    past the limit is refused, not an earlier one. The service is stopped
    while three arrive, so that it accepts them all at once."""
    service = start_service("--max-connections", "2", "--open-timeout-s", "2")
    upgrade = (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
               b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               b"Sec-WebSocket-Version: 13\r\n\r\n")
    service.process.send_signal(signal.SIGSTOP)
    try:
        peers = [socket.create_connection(("127.0.0.1", service.chat_port)) for _ in range(3)]
        peers[2].sendall(upgrade)
    finally:
        service.process.send_signal(signal.SIGCONT)
    try:
        answers = []
        for peer in peers:
            peer.settimeout(LINE_TIMEOUT_S)
            answers.append(peer.recv(65536)[:13])
        assert answers == [b"HTTP/1.1 408 ", b"HTTP/1.1 408 ", b"HTTP/1.1 503 "]
    finally:
        for peer in peers:
            peer.close()


def test_pairing_requests_past_the_limit_are_refused_until_one_ends(start_service):
    service = start_service("--max-connections", "1")
    idle = socket.create_connection(("127.0.0.1", service.pairing_port))
    with idle:
        status, answer = post(service.pairing_url, "/exchange", {"code": "c", "verifier": "v"})
        assert status == 503 and answer["error"]
    eventually(lambda: post(service.pairing_url, "/exchange",
                            {"code": "c", "verifier": "v"})[0] == 400, "no slot came free")


@pytest.mark.parametrize("option", ["--max-connections", "--open-timeout-s"])
@pytest.mark.parametrize("value", ["0", "-1", "x"])
def test_limits_must_be_positive_numbers(start_service, option, value):
    with pytest.raises(AssertionError, match="output ended"):
        start_service(option, value)
