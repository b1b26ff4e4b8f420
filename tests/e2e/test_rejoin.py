"""A join that fails leaves the client ready in no channel: it joins again
with growing waits, says so meanwhile, and gets in once the service lets it."""

import pytest

from chat_client import WAIT_MS_SHORT, event, notice
import stalling_peer

MODES = {"callback": [], "queue": ["--queue"]}


def test_join_answered_with_an_error_is_retried_with_growing_waits(start_chat):
    peer = stalling_peer.WebSocketPeer(refused_joins=3)
    try:
        rin = start_chat(url=peer.url(), token="Rin", backoff_ms=(100, 5000))
        delays = []
        for _ in range(3):
            # Said as the state goes back to ready, before the error is shown.
            delays.append(rin.expect(notice("rejoining", channel="lobby"))["delay_ms"])
            rin.expect(event("error", type="error", error="Not now."))
            rin.expect(event("state", state=3))
        assert delays == sorted(delays) and delays[-1] >= 2 * delays[0], delays
        assert rin.joined()["channelId"] == "lobby"
    finally:
        peer.close()


@pytest.mark.parametrize("mode", MODES.values(), ids=MODES.keys())
def test_join_timed_out_is_retried_until_the_service_answers(start_service, start_chat, mode):
    service = start_service()
    rin = start_chat(*mode, url=service.chat_url, token="Rin", wait_ms=WAIT_MS_SHORT)
    rin.joined()
    service.control("set stall on")
    rin.type("/join other")
    rin.expect(notice("rejoining", channel="other"))
    rin.expect(event("error", error="Chat join timed out."))
    service.control("set stall off")
    assert rin.joined()["channelId"] == "other"
    client_id = rin.say("made it")
    rin.expect(event("delivered", clientId=client_id))
