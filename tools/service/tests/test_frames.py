"""Chat frames: authentication, channels, relaying, receipts, history, presence
and the error frames for requests the service cannot serve."""

import pytest

from chat_peer import ChatPeer, run
from service_process import Service

ID_A = "00000000-0000-0000-0000-00000000000a"
ID_B = "00000000-0000-0000-0000-00000000000b"


@pytest.fixture(scope="module")
def service():
    """One service for the whole file: each test keeps to channels of its own."""
    with Service("--history", "3", "--reject-word", "Spoiler") as service:
        yield service


def test_message_reaches_the_others_and_its_sender_gets_a_receipt(service):
    async def scenario():
        rin = await ChatPeer.joined(service.chat_url, "Rin", "relay")
        kai = await ChatPeer.joined(service.chat_url, "Kai", "relay")
        assert await rin.recv() == {"type": "enter", "channelId": "relay", "name": "Kai"}

        await rin.say("gg", ID_A)
        assert await rin.recv() == {"type": "message-accepted", "clientId": ID_A,
                                    "channelId": "relay"}
        relayed = await kai.recv()
        assert {key: relayed[key] for key in ("type", "channelId", "clientId", "text", "name")} \
            == {"type": "msg", "channelId": "relay", "clientId": ID_A, "text": "gg",
                "name": "Rin"}
        assert isinstance(relayed["id"], str) and isinstance(relayed["time"], int)

        # Not echoed: the next frame Rin sees is Kai's answer, not her own message.
        await kai.say("wp", ID_B)
        assert (await rin.recv())["text"] == "wp"
        assert (await kai.recv())["type"] == "message-accepted"

    run(scenario())


def test_history_keeps_the_latest_messages_oldest_first(service):
    async def scenario():
        rin = await ChatPeer.joined(service.chat_url, "Rin", "history")
        for number in range(5):
            await rin.say(f"m{number}", f"00000000-0000-0000-0000-00000000000{number}")
            assert (await rin.recv())["type"] == "message-accepted"
        kai = await ChatPeer.joined(service.chat_url, "Kai", "history")
        assert [item["text"] for item in kai.history["messages"]] == ["m2", "m3", "m4"]
        assert kai.history["channelId"] == "history"
        other = await ChatPeer.joined(service.chat_url, "Kai", "elsewhere")
        assert other.history["messages"] == []

    run(scenario())


def test_presence_on_enter_reopen_switch_and_drop(service):
    async def scenario():
        rin = await ChatPeer.joined(service.chat_url, "Rin", "presence")
        kai = await ChatPeer.joined(service.chat_url, "Kai", "presence")
        assert (await rin.recv())["type"] == "enter"

        # Opening the same channel again only repeats its history.
        await kai.send({"type": "open", "channelId": "presence"})
        assert (await kai.recv())["type"] == "history"
        await kai.send({"type": "open", "channelId": "side"})
        assert (await kai.recv())["type"] == "history"
        assert await rin.recv() == {"type": "exit", "channelId": "presence", "name": "Kai"}

        mio = await ChatPeer.joined(service.chat_url, "Mio", "presence")
        assert await rin.recv() == {"type": "enter", "channelId": "presence", "name": "Mio"}
        await mio.close()
        assert await rin.recv() == {"type": "exit", "channelId": "presence", "name": "Mio"}

    run(scenario())


def test_reject_word_refuses_the_message_whatever_its_case(service):
    async def scenario():
        rin = await ChatPeer.joined(service.chat_url, "Rin", "moderation")
        kai = await ChatPeer.joined(service.chat_url, "Kai", "moderation")
        await rin.recv()  # Kai's enter
        await rin.say("big SPOILER ahead", ID_A)
        refusal = await rin.recv()
        assert refusal["type"] == "message-rejected"
        assert (refusal["clientId"], refusal["channelId"]) == (ID_A, "moderation")
        assert refusal["error"]
        await rin.say("fine", ID_B)
        assert (await kai.recv())["text"] == "fine"
        late = await ChatPeer.joined(service.chat_url, "Mio", "moderation")
        assert [item["text"] for item in late.history["messages"]] == ["fine"]

    run(scenario())


# (frames sent after authenticating as "Rin" unless the first is a string
# starting with "!"; channelId expected on the error frame or None)
REFUSED = {
    "not JSON": (True, ["{nope"], None),
    "JSON array": (True, ["[1,2]"], None),
    "binary frame": (True, [b"{}"], None),
    "unknown type": (True, [{"type": "dance", "channelId": "refusals"}], "refusals"),
    "no type": (True, [{"channelId": "refusals"}], "refusals"),
    "type an array": (True, [{"type": [], "channelId": "refusals"}], "refusals"),
    "type an object": (True, [{"type": {"auth": 1}}], None),
    "type a number": (False, [{"type": 1}], None),
    "open before auth": (False, [{"type": "open", "channelId": "refusals"}], "refusals"),
    "msg before auth": (False, [{"type": "msg", "channelId": "refusals", "clientId": ID_A,
                                 "text": "hi"}], "refusals"),
    "auth without token": (False, [{"type": "auth"}], None),
    "auth with empty token": (False, [{"type": "auth", "gameToken": ""}], None),
    "auth twice": (True, [{"type": "auth", "gameToken": "Rin"}], None),
    "msg before open": (True, [{"type": "msg", "channelId": "refusals", "clientId": ID_A,
                                "text": "hi"}], "refusals"),
    "msg to another channel": (True, [{"type": "open", "channelId": "refusals"},
                                      {"type": "msg", "channelId": "side", "clientId": ID_A,
                                       "text": "hi"}], "side"),
    "msg without text": (True, [{"type": "open", "channelId": "refusals"},
                                {"type": "msg", "channelId": "refusals", "clientId": ID_A}],
                         "refusals"),
    "msg with empty text": (True, [{"type": "open", "channelId": "refusals"},
                                   {"type": "msg", "channelId": "refusals", "clientId": ID_A,
                                    "text": ""}], "refusals"),
    "msg with long text": (True, [{"type": "open", "channelId": "refusals"},
                                  {"type": "msg", "channelId": "refusals", "clientId": ID_A,
                                   "text": "x" * 8001}], "refusals"),
    "msg with numeric clientId": (True, [{"type": "open", "channelId": "refusals"},
                                         {"type": "msg", "channelId": "refusals", "clientId": 7,
                                          "text": "hi"}], "refusals"),
    "lone surrogate": (True, [{"type": "open", "channelId": "refusals"},
                              '{"type":"msg","channelId":"refusals","clientId":"x",'
                              '"text":"\\ud800"}'], "refusals"),
    "open with long channel": (True, [{"type": "open", "channelId": "c" * 101}], None),
    "open with numeric channel": (True, [{"type": "open", "channelId": 5}], None),
}


@pytest.mark.parametrize("case", REFUSED.values(), ids=REFUSED.keys())
def test_requests_it_cannot_serve_get_an_error_frame(service, case):
    authenticate, requests, channel = case

    async def scenario():
        peer = await ChatPeer.connect(service.chat_url)
        if authenticate:
            await peer.send({"type": "auth", "gameToken": "Rin"})
            assert (await peer.recv())["type"] == "ready"
        for request in requests:
            await peer.send(request)
        answer = await peer.recv()
        if answer["type"] == "history":
            answer = await peer.recv()
        assert answer["type"] == "error" and answer["error"], answer
        assert answer.get("channelId") == channel
        # The connection stays usable.
        await peer.send({"type": "auth", "gameToken": "Again"})
        assert (await peer.recv())["type"] in ("ready", "error")

    run(scenario())


def test_frames_over_the_inbound_limit_end_the_connection(service):
    async def scenario():
        peer = await ChatPeer.connect(service.chat_url)
        await peer.send("x" * (65 * 1024))
        assert await peer.closed_code() == 1009

    run(scenario())
