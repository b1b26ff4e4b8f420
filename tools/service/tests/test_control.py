"""Control commands on stdin: injected frames, dropped connections, refused
commands, and what stdin's end and signals do to the service."""

import asyncio
import json
import signal
import socket

import pytest
import websockets

from chat_peer import ChatPeer, run
from service_process import Service


@pytest.fixture(scope="module")
def service():
    with Service() as service:
        yield service


def depth(value):
    if isinstance(value, dict):
        value = list(value.values())
    if isinstance(value, list):
        return 1 + max(map(depth, value), default=0)
    return 0


async def joined_and_bare(service):
    """A peer in a channel and one that has not even authenticated."""
    return (await ChatPeer.joined(service.chat_url, "Rin", "lobby"),
            await ChatPeer.connect(service.chat_url))


@pytest.mark.parametrize("command, check", [
    ("send-oversize", lambda text: len(text.encode("utf-8")) == 1048577),
    ("send-deep", lambda text: depth(json.loads(text)) > 33),
])
def test_injected_frame_reaches_every_client_which_stays_usable(service, command, check):
    async def scenario():
        peers = await joined_and_bare(service)
        service.control(command)
        for peer in peers:
            text = await peer.recv_text()
            assert check(text)
            assert json.loads(text)["type"] == "msg"
            await peer.send({"type": "auth", "gameToken": "Again"})
            assert (await peer.recv())["type"] in ("ready", "error")

    run(scenario())


def test_drop_all_ends_every_connection_without_a_close_frame(service):
    async def scenario():
        peers = await joined_and_bare(service)
        service.control("drop-all")
        for peer in peers:
            with pytest.raises(websockets.ConnectionClosed) as closed:
                await peer.recv()
            assert closed.value.rcvd is None
        await ChatPeer.joined(service.chat_url, "Rin", "lobby")

    run(scenario())


def opened_and_deaf(port):
    """A WebSocket connection whose client never reads again, so never answers
    a close frame."""
    deaf = socket.create_connection(("127.0.0.1", port))
    deaf.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                 b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 b"Sec-WebSocket-Version: 13\r\n\r\n")
    answer = b""
    while b"\r\n\r\n" not in answer:
        answer += deaf.recv(4096)
    assert answer.startswith(b"HTTP/1.1 101"), answer
    return deaf


def test_close_all_is_ok_only_when_every_client_answers_the_close_frame(service):
    async def scenario():
        peers = await joined_and_bare(service)
        # The peers answer from this loop, which must run while the service
        # waits for them.
        await asyncio.to_thread(service.control, "close-all")
        for peer in peers:
            with pytest.raises(websockets.ConnectionClosed) as closed:
                await peer.recv()
            assert (closed.value.rcvd.code, closed.value.sent.code) == (1001, 1001)
        with opened_and_deaf(service.chat_port):
            answer = service.command("close-all")
            assert answer == "error 1 of 1 connections did not answer the close handshake", answer

    run(scenario())


def test_restart_ends_every_connection_forgets_channels_and_listens_on_the_same_port(service):
    async def scenario():
        rin = await ChatPeer.joined(service.chat_url, "Rin", "restarted")
        await rin.say("before", "00000000-0000-0000-0000-000000000001")
        assert (await rin.recv())["type"] == "message-accepted"
        service.control("restart 200")
        with pytest.raises(websockets.ConnectionClosed) as closed:
            await rin.recv()
        assert closed.value.rcvd is None
        kai = await ChatPeer.joined(service.chat_url, "Kai", "restarted")
        assert kai.history["messages"] == []

    run(scenario())


@pytest.mark.parametrize("command", [
    "set", "set stall", "set stall maybe", "set bogus on", "set close-after -1",
    "set delay-receipts 1.5", "set history 3", "send-deep now", "frobnicate",
    "restart", "restart soon", "restart 1 2",
])
def test_malformed_commands_are_refused(service, command):
    assert service.command(command).startswith("error ")
    service.control("set stall off")


def test_overlong_command_is_refused_and_the_next_one_runs(service):
    assert service.command("set " + "x" * 5000) == "error command too long"
    service.control("set stall off")


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT])
def test_runs_on_after_stdin_ends_and_stops_cleanly_on_a_signal(signum):
    with Service() as service, socket.create_connection(("127.0.0.1", service.chat_port)):
        # That connection never completes its handshake: it must not hold up
        # the shutdown.
        service.process.stdin.close()

        async def scenario():
            peer = await ChatPeer.joined(service.chat_url, "Rin", "lobby")
            await peer.say("still here", "00000000-0000-0000-0000-000000000001")
            assert (await peer.recv())["type"] == "message-accepted"

        run(scenario())
        assert service.stop(signum) == 0
        assert service.lines.rest() == []
