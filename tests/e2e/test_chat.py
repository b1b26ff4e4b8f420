"""Two players chatting through the service: delivery, history, presence and
the service's verdicts on messages, in both delivery modes of the library."""

import pytest

from chat_client import WAIT_MS_SHORT, event, notice

MODES = {"callback": [], "queue": ["--queue"]}


@pytest.mark.parametrize("mode", MODES.values(), ids=MODES.keys())
def test_message_delivered_with_presence_around_it(start_service, start_chat, mode):
    service = start_service()
    rin = start_chat(*mode, url=service.chat_url, token="Rin")
    rin.joined()
    kai = start_chat(*mode, url=service.chat_url, token="Kai")
    kai.joined()
    assert rin.expect(event("enter", name="Kai"))["payload"]["channelId"] == "lobby"

    client_id = rin.say("gg")
    message = kai.expect(event("message", text="gg"))["payload"]
    assert (message["name"], message["clientId"], message["channelId"]) == \
        ("Rin", client_id, "lobby")
    assert rin.expect(event("delivered"))["payload"]["clientId"] == client_id

    assert kai.quit() == 0
    rin.expect(event("exit", name="Kai"))
    assert rin.quit() == 0


def test_history_on_join_holds_earlier_messages(start_service, start_chat):
    service = start_service()
    rin = start_chat(url=service.chat_url, token="Rin")
    rin.joined()
    for text in ("first", "second"):
        client_id = rin.say(text)
        rin.expect(event("delivered", clientId=client_id))
    kai = start_chat(url=service.chat_url, token="Kai")
    history = kai.joined()["messages"]
    assert [(item["name"], item["text"]) for item in history] == \
        [("Rin", "first"), ("Rin", "second")]


def test_dropped_receipt_leaves_delivery_unknown_once_the_deadline_passes(
        start_service, start_chat):
    service = start_service("--drop-receipts")
    rin = start_chat(url=service.chat_url, token="Rin", wait_ms=WAIT_MS_SHORT)
    rin.joined()
    kai = start_chat(url=service.chat_url, token="Kai")
    kai.joined()
    client_id = rin.say("anyone?")
    kai.expect(event("message", text="anyone?"))
    unknown = rin.expect(event("delivery-unknown"))["payload"]
    assert unknown["clientId"] == client_id
    assert not any(line.get("event") == "delivered" for _, line in rin.output)


def test_refused_message_is_rejected_and_not_relayed(start_service, start_chat):
    service = start_service("--reject-word", "spoiler")
    rin = start_chat(url=service.chat_url, token="Rin")
    rin.joined()
    kai = start_chat(url=service.chat_url, token="Kai")
    kai.joined()
    refused = rin.say("spoiler: it was a dream")
    assert rin.expect(event("rejected"))["payload"]["clientId"] == refused
    fine = rin.say("all quiet here")
    # Kai's next message is the later one: the refused text never reached Kai.
    assert kai.expect(event("message"))["payload"]["clientId"] == fine
    assert rin.expect(event("delivered"))["payload"]["clientId"] == fine
