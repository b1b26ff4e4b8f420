"""wss:// and https:// end to end: a service behind a certificate made for the
test is accepted only when the game trusts its certificate authority, and
only under the name it was made for; each refusal is retried and says why."""

import re

import pytest

from game import event
from service_process import make_certificate

# What a refusal says, on each platform: OpenSSL's words on Linux. On Windows
# WinHTTP checks the name, and the system's store when the game gives no
# certificate authority, and names its error code; the check against the
# authorities the game gave says so in its own words.
REFUSALS = {
    "linux": {"untrusted": "certificate verify failed", "name": "mismatch",
              "other authority": "certificate verify failed"},
    "windows": {"untrusted": r"\((12157|12175|12045)\)", "name": r"\((12157|12175|12038)\)",
                "other authority": "not issued by a certificate authority of ca_file or ca_pem"},
}


@pytest.fixture
def says(platform):
    """says(why, message) asserts that message gives the platform's reason."""
    def check(why, message):
        assert re.search(REFUSALS[platform][why], message), message
    return check


@pytest.fixture
def reach(platform):
    """The URL a game uses for one the service printed. The certificates name
    both 127.0.0.1 and localhost; Wine's certificate policy matches DNS names
    alone, so on Windows the service is reached by its name."""
    return lambda url: url.replace("127.0.0.1", "localhost") if platform == "windows" else url


def refused(game):
    """The first attempt's failure: retried, for a reason of TLS."""
    reconnecting = game.expect(event("reconnecting"))["payload"]
    assert reconnecting["reason"] == "tls", reconnecting
    return reconnecting["message"]


def test_the_service_is_trusted_only_with_its_ca(start_service, start_game, certificate, reach,
                                                  says, tmp_path):
    cert, key = (str(path) for path in certificate)
    service = start_service("--cert", cert, "--key", key)
    assert service.chat_url.startswith("wss://")
    trusting = start_game(reach(service.chat_url), token="Rin", ca_file=cert)
    trusting.joined()
    trusting.expect(event("delivered", clientId=trusting.say("over TLS")))
    untrusting = start_game(reach(service.chat_url), token="Kai")
    says("untrusted", refused(untrusting))
    other, _ = make_certificate(tmp_path, "other")
    trusting_another = start_game(reach(service.chat_url), token="Ann", ca_file=other)
    says("other authority", refused(trusting_another))


def test_a_certificate_for_another_name_is_refused(start_service, start_game, tmp_path, reach,
                                                   says):
    other = "chat.example.invalid"
    cert, key = (str(path) for path in make_certificate(tmp_path, other, f"DNS:{other}"))
    service = start_service("--cert", cert, "--key", key)
    game = start_game(reach(service.chat_url), token="Rin", ca_file=cert)
    says("name", refused(game))


def test_pairing_over_https_trusts_what_the_connection_does(start_service, start_game,
                                                            certificate, reach, says, tmp_path):
    cert, key = (str(path) for path in certificate)
    service = start_service("--cert", cert, "--key", key)
    assert service.pairing_url.startswith("https://")
    rin = start_game(reach(service.chat_url), start=False, ca_file=cert)
    assert rin.command(f"pair {reach(service.pairing_url)} Rin")["value"] == 1
    rin.expect(event("paired"))
    assert rin.command("start")["value"] == 1
    rin.joined()
    other, _ = make_certificate(tmp_path, "other")
    kai = start_game(reach(service.chat_url), start=False, ca_file=other)
    assert kai.command(f"pair {reach(service.pairing_url)} Kai")["value"] == 1
    says("other authority", kai.expect(event("pairing-failed"))["payload"]["message"])
