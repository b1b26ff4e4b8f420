"""Connections that end: the service going away and coming back, a service
that the client must refuse, one that never answers; and the back-off between
attempts."""

import socket

from chat_client import WAIT_MS_SHORT, ChatClient, event, notice
from service_process import LINE_TIMEOUT_S

NO_CLOUD = "This native SDK requires explicit cloud chat. It never falls back from encryption."
ENCRYPTED_HISTORY = "Encrypted history requires a crypto-capable client."
# Room for the waits to grow over several attempts without reaching the cap.
BACKOFF_MS = (100, 5000)
ATTEMPTS = 4


def test_service_killed_mid_session_then_back(start_service, start_chat):
    service = start_service("--drop-receipts")
    rin = start_chat(url=service.chat_url, token="Rin")
    rin.joined()
    pending = {rin.say("one"), rin.say("two")}
    port = service.chat_port
    service.kill()

    reported = set()
    while True:
        line = rin.expect(
            lambda line: line.get("event") in ("delivery-unknown", "disconnected"))
        if line["event"] == "disconnected":
            break
        reported.add(line["payload"]["clientId"])
    assert reported == pending
    # The session says how the connection ended as it schedules the next one.
    closed = rin.next()
    assert closed["host"] == "closed" and closed["code"] in ("lost", "service-closed"), closed
    assert closed["reason"], closed
    assert rin.next()["host"] == "reconnecting"

    start_service("--port", str(port))
    rin.expect(notice("connected"))
    rin.joined()
    client_id = rin.say("back again")
    rin.expect(event("delivered", clientId=client_id))


def assert_gives_up(client, failure, error):
    """The attempt fails (state 5, then failure when given) and is closed;
    retrying could not change that, so the client says why and exits 1
    instead of reconnecting."""
    try:
        client.expect(event("state", state=5))
        if failure:
            client.expect(failure)
        client.expect(notice("error", error=error))
        client.expect(notice("closed", code="encryption", reason=error))
        assert client.process.wait(LINE_TIMEOUT_S) == 1
        assert not any(line.get("host") == "reconnecting" for _, line in client.output)
    finally:
        client.stop()


def test_ready_without_cloud_chat_fails_and_gives_up(start_service, chat_program):
    service = start_service("--no-cloud")
    rin = ChatClient(chat_program, url=service.chat_url, token="Rin")
    # The library's "close" that says why is the session's to act on: its
    # words come in the error.
    assert_gives_up(rin, None, "the service offers no chat this client can read: " + NO_CLOUD)


def test_encrypted_history_fails_and_gives_up(start_service, start_chat, chat_program):
    service = start_service("--encrypted-history")
    kai = start_chat(url=service.chat_url, token="Kai")
    kai.joined()  # still empty, so not refused
    kai.expect(event("delivered", clientId=kai.say("sealed")))
    rin = ChatClient(chat_program, url=service.chat_url, token="Rin")
    assert_gives_up(rin, event("error", error=ENCRYPTED_HISTORY),
                    "the service offers no chat this client can read: " + ENCRYPTED_HISTORY)


def test_waits_between_failed_attempts_grow(start_chat):
    """Each attempt at a port where nothing listens fails, and is followed by
    a growing wait, which the client really waits out before connecting again."""
    with socket.socket() as placeholder:
        placeholder.bind(("127.0.0.1", 0))
        port = placeholder.getsockname()[1]
    client = start_chat(url=f"ws://127.0.0.1:{port}/", token="Rin", backoff_ms=BACKOFF_MS)
    delays = []
    for _ in range(ATTEMPTS):
        delay_ms = client.expect(notice("reconnecting", reason="unreachable"))["delay_ms"]
        waited_from = client.output[-1][0]
        client.expect(notice("connecting"))
        # Half: the notices are read on another thread, a little late at times.
        assert client.output[-1][0] - waited_from >= delay_ms / 2000
        delays.append(delay_ms)
    assert delays == sorted(delays) and delays[-1] >= 2 * delays[0], delays
    assert delays[0] > 0 and delays[-1] <= BACKOFF_MS[1], delays


def test_service_that_never_answers_times_the_connection_out(start_service, start_chat):
    service = start_service("--stall")
    rin = start_chat(url=service.chat_url, token="Rin", wait_ms=WAIT_MS_SHORT)
    rin.expect(notice("connected"))
    rin.expect(event("state", state=5))
    rin.expect(event("error", error="Connection timed out."))
    # The library asked for the connection to be closed, and said why.
    rin.expect(notice("closed", code="library",
                      reason="the library closed the connection: Connection timed out."))
    rin.expect(notice("reconnecting", reason="library"))
