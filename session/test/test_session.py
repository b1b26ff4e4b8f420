"""The session library end to end: scripted games on sessions, against the
local chat service on loopback."""

import json
import socket
import time

import pytest

from connect_proxy import ConnectProxy
from game import event

TOKEN = "Rin-secret-token"


def joined_game(start_service, start_game, token=TOKEN, **options):
    service = start_service()
    game = start_game(service.chat_url, token=token, **options)
    game.joined()
    return service, game


def said_while_stalled(listener, speaker, stall_ms, texts):
    """speaker says texts, each delivered, while listener does not poll for
    stall_ms; returns once the listener polls again."""
    speaker.joined()
    listener.expect(event("enter", name=speaker.token))
    listener.process.stdin.write(f"stall {stall_ms}\n".encode())
    listener.process.stdin.flush()
    speaker.delivered([speaker.say(text) for text in texts])
    listener.expect(lambda line: line.get("result") == "stall")


def test_messages_flow_both_ways_and_receipts_match_the_ids_given(start_service, start_game):
    service, rin = joined_game(start_service, start_game)
    # Kai's session runs on a network of two threads, as sessions that share
    # one do.
    kai = start_game(service.chat_url, token="Kai", threads=2)
    kai.joined()
    rin.expect(event("enter", name="Kai"))
    rin_id = rin.say("hello Kai")
    rin.expect(event("delivered", clientId=rin_id))
    kai.expect(event("message", text="hello Kai"))
    kai_id = kai.say("hello Rin")
    kai.expect(event("delivered", clientId=kai_id))
    rin.expect(event("message", text="hello Rin"))
    first = [line for _, line in rin.output if line.get("event") == "connecting"][0]
    assert first["payload"]["attempt"] == 1
    assert first["payload"]["url"].startswith(service.chat_url.rstrip("/"))
    # The session writes frames and closes connections itself, so the
    # authentication never reaches the game. (The local service names a
    # player after the token, so its own frames do hold it.)
    names = {line["event"] for line in rin.events()}
    assert not names & {"send", "close"}, names
    assert "gameToken" not in str(rin.events())
    own = [line for line in rin.events() if line["event"] in ("connecting", "connected")]
    assert own and all(TOKEN not in str(line) for line in own)


def test_sending_while_not_joined_is_refused_with_the_librarys_reason(start_service, start_game):
    service = start_service()
    game = start_game(service.chat_url, token=TOKEN, start=False)
    sent = game.command("send too early")
    assert sent["value"] == 0 and len(sent["id"]) == 36
    game.expect(event("error", error="Join a chat before sending."))
    # Nothing was kept to be sent later.
    assert game.command("start")["value"] == 1
    game.joined()
    kai = start_game(service.chat_url, token="Kai")
    kai.joined()
    kai_id = kai.say("after")
    kai.expect(event("delivered", clientId=kai_id))
    assert not any(e["event"] == "message" and e["payload"].get("text") == "too early"
                   for e in kai.events())


@pytest.mark.parametrize("delivery", ["callback", "queue"])
def test_either_delivery_gives_the_game_the_same_chat_and_the_record_holds_every_call(
        start_service, start_game, tmp_path, delivery):
    record = tmp_path / "session.record"
    service, rin = joined_game(start_service, start_game, delivery=delivery,
                               record_file=record)
    rin_id = rin.say("on the record")
    rin.expect(event("delivered", clientId=rin_id))
    assert rin.quit() == 0
    calls = [json.loads(line) for line in record.read_text().splitlines()]
    assert calls[0] == {"call": "create", "mode": delivery}
    assert calls[-1] == {"call": "destroy"}
    assert any(c["call"] == "connected" and c["result"] == 1 for c in calls)
    assert any(c["call"] == "join" and c["channel"] == "lobby" for c in calls)
    sends = [c for c in calls if c["call"] == "send"]
    assert [(s["text"], s["clientId"], s["result"]) for s in sends] == [
        ("on the record", rin_id, 1)]
    # Only the queue is drained; the callback hands events over as they come.
    assert any(c["call"] == "drain" for c in calls) == (delivery == "queue")
    assert oct(record.stat().st_mode & 0o777) == oct(0o600)


def test_delivery_and_record_options_refuse_what_they_cannot_do(start_service, start_game,
                                                               tmp_path):
    game = start_game(start_service().chat_url, token=TOKEN, start=False)
    refused = {
        "delivery": ("sometimes", "delivery: expected \"callback\" or \"queue\""),
        "record_file": (tmp_path / "missing" / "x", "record_file: cannot write"),
    }
    for name, (value, why) in refused.items():
        answer = game.command(f"option {name} {value}")
        assert answer["value"] == 0 and answer["error"].startswith(why), answer
    assert game.command("start")["value"] == 1
    game.joined()
    answer = game.command(f"option record_file {tmp_path / 'late'}")
    assert answer["value"] == 0 and "before ezu_session_start" in answer["error"], answer


def test_the_service_closing_is_answered_then_reconnected(start_service, start_game):
    service, rin = joined_game(start_service, start_game)
    # Answered "ok" only once every client has answered the close frame.
    service.control("close-all")
    reconnecting = rin.expect(event("reconnecting"))["payload"]
    assert reconnecting["reason"] == "service-closed", reconnecting
    assert "1001" in reconnecting["message"], reconnecting
    rin.expect(event("connected"))
    rin.joined()


def test_a_dropped_connection_is_reopened_and_the_channel_rejoined(start_service, start_game):
    service, rin = joined_game(start_service, start_game)
    service.control("drop-all")
    reconnecting = rin.expect(event("reconnecting"))["payload"]
    assert reconnecting["reason"] in ("lost", "service-closed"), reconnecting
    assert 0 < reconnecting["delayMs"] <= 1000
    rin.expect(event("connecting", attempt=1))
    rin.expect(event("connected"))
    rin.joined()
    rin.expect(event("delivered", clientId=rin.say("back")))


def test_a_half_open_connection_is_given_up_and_reopened(start_service, start_game):
    service, rin = joined_game(start_service, start_game,
                               ping_interval_ms=200, dead_after_ms=1000)
    service.control("set stall on")
    started = time.monotonic()
    reconnecting = rin.expect(event("reconnecting"))["payload"]
    assert reconnecting["reason"] == "dead", reconnecting
    assert time.monotonic() - started < 10
    service.control("set stall off")
    rin.joined()


def test_a_game_that_stops_polling_keeps_its_connection_and_its_messages(start_service,
                                                                        start_game):
    # Pings and the library's clock go on without the game: a loading
    # screen three times the dead-connection timeout loses nothing.
    service, rin = joined_game(start_service, start_game,
                               ping_interval_ms=200, dead_after_ms=2000)
    kai = start_game(service.chat_url, token="Kai")
    said_while_stalled(rin, kai, 6000, [f"message {i}" for i in range(30)])
    for i in range(30):
        rin.expect(event("message", text=f"message {i}"))
    names = [line["event"] for line in rin.events()]
    assert "reconnecting" not in names and "dropped" not in names


def test_past_its_limit_the_buffer_drops_the_oldest_chat_and_says_how_much(start_service,
                                                                          start_game):
    service, rin = joined_game(start_service, start_game, event_limit=10)
    kai = start_game(service.chat_url, token="Kai")
    # Long enough for every message to arrive while the game does not poll.
    said_while_stalled(rin, kai, 8000, [f"flood {i}" for i in range(25)])
    dropped = rin.expect(event("dropped"))["payload"]["count"]
    assert dropped == 15
    seen = [rin.expect(event("message"))["payload"]["text"] for _ in range(10)]
    assert seen == [f"flood {i}" for i in range(15, 25)]


def test_pause_closes_and_stays_closed_until_resume_reconnects(start_service, start_game):
    _, rin = joined_game(start_service, start_game)
    assert rin.command("pause")["value"] == 1
    rin.expect(event("paused"))
    assert rin.command("pause")["value"] == 0
    names = [line["event"] for line in rin.events()]
    assert names[-1] == "paused" and "reconnecting" not in names, names
    assert rin.command("resume")["value"] == 1
    rin.expect(event("connecting", attempt=1))
    rin.joined()
    assert rin.command("resume")["value"] == 0


def test_close_is_bounded_when_the_service_stops_answering(start_service, start_game):
    service, rin = joined_game(start_service, start_game, close_timeout_ms=500)
    service.control("set stall on")
    started = time.monotonic()
    assert rin.command("close")["value"] == 1
    closed = rin.expect(event("closed"))["payload"]
    assert closed["reason"] == "closed"
    assert time.monotonic() - started < 5
    assert rin.command("close")["value"] == 0
    assert rin.command("join other")["value"] == 0
    assert rin.command("send late")["value"] == 0


def test_refused_urls_say_why(start_game):
    for url in ("http://127.0.0.1/", "ws://", "127.0.0.1:80", "wss://[::1/"):
        game = start_game(url, token=TOKEN)
        assert not game.created, url
        assert game.error, url
        assert game.process.wait(10) == 2, url


def test_an_unreachable_service_is_retried_with_growing_waits(start_game):
    with socket.socket() as placeholder:
        placeholder.bind(("127.0.0.1", 0))
        port = placeholder.getsockname()[1]
    rin = start_game(f"ws://127.0.0.1:{port}/", token=TOKEN, backoff_min_ms=100,
                     backoff_max_ms=400)
    delays = []
    for attempt in range(1, 5):
        rin.expect(event("connecting", attempt=attempt))
        reconnecting = rin.expect(event("reconnecting"))["payload"]
        assert reconnecting["reason"] == "unreachable", reconnecting
        delays.append(reconnecting["delayMs"])
    assert delays[-1] >= 2 * delays[0] and max(delays) <= 400, delays


def test_chat_the_client_cannot_read_ends_reconnecting_until_resumed(start_service,
                                                                     start_game):
    service = start_service("--no-cloud")
    rin = start_game(service.chat_url, token=TOKEN)
    closed = rin.expect(event("closed"))["payload"]
    assert closed["reason"] == "encryption", closed
    assert "reconnecting" not in [line["event"] for line in rin.events()]
    # Resuming tries again, and is refused again.
    assert rin.command("resume")["value"] == 1
    rin.expect(event("connecting", attempt=1))
    assert rin.expect(event("closed"))["payload"]["reason"] == "encryption"


def test_a_fresh_token_is_used_from_the_next_connection_on(start_service, start_game):
    service, rin = joined_game(start_service, start_game, token="Rin")
    kai = start_game(service.chat_url, token="Kai")
    kai.joined()
    assert rin.command("option token Rin2")["value"] == 1
    service.control("drop-all")
    rin.joined()
    kai.joined()
    kai.expect(event("message", text="renamed", name="Rin2", clientId=rin.say("renamed")))


def test_a_paired_player_chats_under_the_paired_name(start_service, start_game):
    service = start_service()
    kai = start_game(service.chat_url, token="Kai")
    kai.joined()
    rin = start_game(service.chat_url, start=False)
    assert rin.command(f"pair {service.pairing_url} Rin Okabe")["value"] == 1
    rin.expect(event("paired"))
    assert rin.command("start")["value"] == 1
    rin.joined()
    kai.expect(event("message", text="paired", name="Rin Okabe", clientId=rin.say("paired")))


def test_pairing_that_cannot_start_or_fails_says_why(start_game):
    with socket.socket() as placeholder:
        placeholder.bind(("127.0.0.1", 0))
        port = placeholder.getsockname()[1]
    rin = start_game(f"ws://127.0.0.1:{port}/", start=False)
    refused = rin.command(f"pair ws://127.0.0.1:{port}/ Rin")
    assert refused["value"] == 0 and refused["error"], refused
    assert rin.command(f"pair http://127.0.0.1:{port}/ Rin")["value"] == 1
    failed = rin.expect(event("pairing-failed"))["payload"]
    assert failed["message"].startswith("pairing: POST http://127.0.0.1:"), failed
    # Without a token there is nothing to connect with.
    assert rin.command("start")["value"] == 0


def test_a_proxy_carries_the_connection_when_asked_and_only_then(start_service, start_game):
    service = start_service()
    proxy = ConnectProxy(credentials="rin:secret")
    try:
        direct = start_game(service.chat_url, token="Direct")
        direct.joined()
        assert proxy.tunnels == []
        rin = start_game(service.chat_url, token=TOKEN, proxy=proxy.url("rin:secret"))
        rin.joined()
        assert proxy.tunnels == [f"127.0.0.1:{service.chat_port}"]
        refused = start_game(service.chat_url, token="Kai", proxy=proxy.url("kai:wrong"))
        reconnecting = refused.expect(event("reconnecting"))["payload"]
        assert reconnecting["reason"] == "unreachable", reconnecting
        assert "407" in reconnecting["message"], reconnecting
    finally:
        proxy.close()


def test_pairing_goes_through_the_proxy_as_the_connection_does(start_service, start_game):
    service = start_service()
    proxy = ConnectProxy(credentials="rin:secret")
    try:
        rin = start_game(service.chat_url, start=False, proxy=proxy.url("rin:secret"))
        assert rin.command(f"pair {service.pairing_url} Rin")["value"] == 1
        rin.expect(event("paired"))
        # The pairing request and the exchange, then the chat connection.
        pairing = f"127.0.0.1:{service.pairing_port}"
        assert proxy.tunnels == [pairing, pairing]
        assert rin.command("start")["value"] == 1
        rin.joined()
        assert proxy.tunnels == [pairing, pairing, f"127.0.0.1:{service.chat_port}"]
    finally:
        proxy.close()
