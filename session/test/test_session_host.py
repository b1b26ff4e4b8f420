"""examples/session_host.c against the local chat service: the shortest host
does what the README says it does."""

import os
import subprocess

import pytest

from service_process import LINE_TIMEOUT_S


def run(command, *arguments, token="Rin"):
    environment = dict(os.environ)
    environment.pop("EZU_CHAT_TOKEN", None)
    if token is not None:
        environment["EZU_CHAT_TOKEN"] = token
    return subprocess.run([*command, *arguments], env=environment, capture_output=True,
                          text=True, timeout=4 * LINE_TIMEOUT_S)


def test_a_delivered_message_exits_0_once_closed(start_service, session_host):
    service = start_service()
    done = run(session_host, service.chat_url, "lobby", "hello from C")
    assert done.returncode == 0, done.stderr
    names = [line.split(" ", 1)[0] for line in done.stdout.splitlines()]
    assert names[0] == "connecting" and names[-1] == "closed", names
    assert {"connected", "history", "delivered"} <= set(names), names


@pytest.mark.parametrize("options, status", [
    (("--reject-word", "forbidden"), 1),
    (("--drop-receipts",), 1),
])
def test_a_message_not_delivered_exits_1_with_a_message(start_service, session_host,
                                                         options, status):
    service = start_service(*options, "--open-timeout-s", "10")
    done = run(session_host, service.chat_url, "lobby", "forbidden words")
    assert done.returncode == status, done.stdout
    assert "session_host: the message was" in done.stderr


@pytest.mark.parametrize("arguments, token", [
    (("http://127.0.0.1/", "lobby", "hi"), "Rin"),
    (("ws://127.0.0.1/", "lobby"), "Rin"),
    (("ws://127.0.0.1/", "lobby", "hi"), None),
])
def test_a_bad_command_line_exits_2_with_a_message(session_host, arguments, token):
    done = run(session_host, *arguments, token=token)
    assert done.returncode == 2
    assert done.stderr.strip()
