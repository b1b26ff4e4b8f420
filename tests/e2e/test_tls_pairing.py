"""Pairing a player name, over plain HTTP and over TLS with a certificate made
for the test, and what a client that does not trust the certificate gets."""

import pytest

from chat_client import ChatClient, event, notice
from service_process import LINE_TIMEOUT_S


@pytest.mark.parametrize("tls", [False, True], ids=["plain", "tls"])
def test_paired_player_chats_under_the_paired_name(start_service, start_chat, certificate, tls):
    cert, key = (str(path) for path in certificate)
    service = start_service(*(["--cert", cert, "--key", key] if tls else []))
    trust = ["--ca", cert] if tls else []
    assert service.chat_url.startswith("wss://" if tls else "ws://")

    kai = start_chat(*trust, url=service.chat_url, token="Kai")
    kai.joined()
    rin = start_chat(*trust, "--pair", "Rin Okabe", "--pair-url", service.pairing_url,
                     url=service.chat_url)
    rin.joined()
    kai.expect(event("enter", name="Rin Okabe"))
    client_id = rin.say("paired")
    assert kai.expect(event("message", text="paired"))["payload"]["name"] == "Rin Okabe"
    rin.expect(event("delivered", clientId=client_id))


def test_untrusted_certificate_is_refused(start_service, start_chat, certificate):
    cert, key = (str(path) for path in certificate)
    service = start_service("--cert", cert, "--key", key)
    rin = start_chat(url=service.chat_url, token="Rin")
    assert rin.expect(notice("closed", code="tls"))["reason"]
    rin.expect(notice("reconnecting", reason="tls"))
    assert not any(line.get("host") == "connected" for _, line in rin.output)


def test_refused_pairing_ends_the_client_with_status_1(start_service, chat_program):
    """A pairing service that answers with an error: the client says so and
    exits 1 without ever connecting."""
    service = start_service()
    rin = ChatClient(chat_program, "--pair", "Rin", "--pair-url", service.pairing_url + "nowhere/",
                     url=service.chat_url)
    try:
        assert "404" in rin.expect(notice("error"))["error"]
        rin.expect(notice("exit"))
        assert rin.process.wait(LINE_TIMEOUT_S) == 1
        assert not any(line.get("host") == "connecting" for _, line in rin.output)
    finally:
        rin.stop()
