"""A recorded session replays to the same library events, byte for byte."""

import subprocess

import pytest

from chat_client import event
from service_process import LINE_TIMEOUT_S

MODES = {"callback": [], "queue": ["--queue"]}


@pytest.mark.parametrize("mode", MODES.values(), ids=MODES.keys())
def test_replay_prints_the_recorded_events(start_service, start_chat, chat_program, tmp_path,
                                           mode):
    record = str(tmp_path / "session.record")
    service = start_service()
    kai = start_chat(url=service.chat_url, token="Kai")
    kai.joined()
    rin = start_chat(*mode, "--record", record, url=service.chat_url, token="Rin")
    rin.joined()
    rin.expect(event("delivered", clientId=rin.say("for the record")))
    kai.say("noted")
    rin.expect(event("message", text="noted"))
    assert rin.quit() == 0

    replay = subprocess.run([chat_program, "--replay", record, "--json"],
                            stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=LINE_TIMEOUT_S)
    assert replay.returncode == 0, replay.stderr
    recorded = [line for line in rin.lines.seen if line.startswith('{"event":')]
    replayed = [line for line in replay.stdout.decode().splitlines()
                if line.startswith('{"event":')]
    assert replayed == recorded
