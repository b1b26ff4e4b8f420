"""TLS on both listeners, with a certificate made for the test."""

import ssl

import pytest

from chat_peer import ChatPeer, run
from pairing_client import pair


@pytest.fixture
def tls_service(start_service, certificate):
    cert, key = certificate
    return start_service("--cert", str(cert), "--key", str(key))


def test_pairing_and_chat_over_tls(tls_service, certificate):
    assert tls_service.chat_url.startswith("wss://127.0.0.1:")
    assert tls_service.pairing_url.startswith("https://127.0.0.1:")
    trusting = ssl.create_default_context(cafile=str(certificate[0]))
    token = pair(tls_service.pairing_url, "Rin", context=trusting)

    async def scenario():
        peer = await ChatPeer.connect(tls_service.chat_url, ssl=trusting)
        await peer.send({"type": "auth", "gameToken": token})
        assert (await peer.recv())["name"] == "Rin"

    run(scenario())


def test_clients_that_do_not_trust_the_certificate_cannot_connect(tls_service):
    async def scenario():
        with pytest.raises(ssl.SSLCertVerificationError):
            await ChatPeer.connect(tls_service.chat_url, ssl=ssl.create_default_context())

    run(scenario())


def test_missing_key_file_is_reported(start_service, certificate, tmp_path):
    with pytest.raises(AssertionError, match="output ended"):
        start_service("--cert", str(certificate[0]), "--key", str(tmp_path / "none.pem"))
