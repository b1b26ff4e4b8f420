"""Frames past the library's limits, and frames of the wrong kind: refused,
and the connection goes on."""

import pytest

from chat_client import event
import stalling_peer


@pytest.mark.parametrize("command", ["send-oversize", "send-deep"])
def test_frame_past_a_limit_is_refused_and_the_connection_stays_usable(
        start_service, start_chat, command):
    service = start_service()
    rin = start_chat(url=service.chat_url, token="Rin")
    rin.joined()
    service.control(command)
    rin.expect(event("error", error="Invalid Ezu frame."))
    client_id = rin.say("still here")
    rin.expect(event("delivered", clientId=client_id))
    notices = [line["host"] for _, line in rin.output if "host" in line]
    assert notices == ["connecting", "connected", "sending"]


def test_binary_frame_is_passed_on_as_invalid(start_chat):
    # A ready frame that would be accepted as text.
    peer = stalling_peer.WebSocketPeer(ready_binary=True)
    try:
        rin = start_chat(url=peer.url(), token="Rin")
        rin.expect(event("error", error="Invalid Ezu frame."))
        assert not any(line.get("event") == "ready" for _, line in rin.output)
    finally:
        peer.close()
