"""Frames past the library's limits: refused, and the connection goes on."""

import pytest

from chat_client import event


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
