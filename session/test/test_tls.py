"""wss:// end to end: a service behind a certificate made for the test is
accepted only when the game trusts it, and only under the name it was made
for; either refusal is retried and says why."""

from game import event
from service_process import make_certificate


def refused(game):
    """The first attempt's failure: retried, for a reason of TLS."""
    reconnecting = game.expect(event("reconnecting"))["payload"]
    assert reconnecting["reason"] == "tls", reconnecting
    return reconnecting["message"]


def test_the_service_is_trusted_only_with_its_ca(start_service, start_game, certificate):
    cert, key = (str(path) for path in certificate)
    service = start_service("--cert", cert, "--key", key)
    assert service.chat_url.startswith("wss://")
    trusting = start_game(service.chat_url, token="Rin", ca_file=cert)
    trusting.joined()
    trusting.expect(event("delivered", clientId=trusting.say("over TLS")))
    untrusting = start_game(service.chat_url, token="Kai")
    assert "certificate verify failed" in refused(untrusting)


def test_a_certificate_for_another_name_is_refused(start_service, start_game, tmp_path):
    other = "chat.example.invalid"
    cert, key = (str(path) for path in make_certificate(tmp_path, other, f"DNS:{other}"))
    service = start_service("--cert", cert, "--key", key)
    game = start_game(service.chat_url, token="Rin", ca_file=cert)
    assert "mismatch" in refused(game)
