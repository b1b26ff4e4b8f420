"""Each fault switch, turned on by its command-line option or by a control
command while the service runs."""

import asyncio
import base64
import time

import pytest
import websockets

from chat_peer import ChatPeer, run

ID_A = "00000000-0000-0000-0000-00000000000a"
ID_B = "00000000-0000-0000-0000-00000000000b"
DELAY_MS = 400
SILENCE_S = 1


async def rin_and_kai(service):
    rin = await ChatPeer.joined(service.chat_url, "Rin", "lobby")
    kai = await ChatPeer.joined(service.chat_url, "Kai", "lobby")
    assert (await rin.recv())["type"] == "enter"
    return rin, kai


async def no_receipt(service):
    rin, kai = await rin_and_kai(service)
    await rin.say("gg", ID_A)
    assert (await kai.recv())["text"] == "gg"
    # Frames are answered in order: an answer to a later request shows that
    # no receipt was sent for the message.
    await rin.send({"type": "probe"})
    assert (await rin.recv())["error"] == "Unknown frame type."


async def late_receipt(service):
    rin, kai = await rin_and_kai(service)
    started = time.monotonic()
    await rin.say("gg", ID_A)
    assert (await kai.recv())["text"] == "gg"
    assert (await rin.recv())["type"] == "message-accepted"
    assert time.monotonic() - started >= DELAY_MS / 1000


async def every_message_refused(service):
    rin, kai = await rin_and_kai(service)
    await rin.say("gg", ID_A)
    refusal = await rin.recv()
    assert (refusal["type"], refusal["clientId"]) == ("message-rejected", ID_A)
    # Nothing was relayed: Kai's next frame is the answer to Kai's own message.
    await kai.say("wp", ID_B)
    assert (await kai.recv())["clientId"] == ID_B


async def ready_without_cloud(service):
    peer = await ChatPeer.connect(service.chat_url)
    await peer.send({"type": "auth", "gameToken": "Rin"})
    ready = await peer.recv()
    assert ready["type"] == "ready" and ready.get("chatEncryption") != "cloud"


def sealed_text(item):
    assert "text" not in item
    return base64.b64decode(item["enc"]).decode("utf-8")


async def history_sealed(service):
    rin = await ChatPeer.joined(service.chat_url, "Rin", "lobby")
    await rin.say("secret", ID_A)
    assert (await rin.recv())["type"] == "message-accepted"
    kai = await ChatPeer.joined(service.chat_url, "Kai", "lobby")
    assert [sealed_text(item) for item in kai.history["messages"]] == ["secret"]


async def messages_sealed(service):
    rin, kai = await rin_and_kai(service)
    await rin.say("secret", ID_A)
    assert sealed_text(await kai.recv()) == "secret"
    mio = await ChatPeer.joined(service.chat_url, "Mio", "lobby")
    assert [item["text"] for item in mio.history["messages"]] == ["secret"]


async def cut_after_three_frames(service):
    peer = await ChatPeer.joined(service.chat_url, "Rin", "lobby")  # ready, history
    await peer.say("gg", ID_A)
    assert (await peer.recv())["type"] == "message-accepted"
    with pytest.raises(websockets.ConnectionClosed) as closed:
        await peer.recv()
    assert closed.value.rcvd is None  # no close frame: the TCP connection just ended


async def silent_until_stall_off(service):
    peer = await ChatPeer.connect(service.chat_url)
    await peer.send({"type": "auth", "gameToken": "First"})
    pong = await peer.ws.ping()
    # Silence can only be waited for; a second is ages for a local answer.
    with pytest.raises(asyncio.TimeoutError):
        await peer.recv(timeout=SILENCE_S)
    assert not pong.done()
    service.control("set stall off")
    # What was sent during the stall is read and answered now.
    assert (await peer.recv())["name"] == "First"
    await asyncio.wait_for(pong, SILENCE_S * 10)


async def silent_after_two_frames(service):
    rin = await ChatPeer.joined(service.chat_url, "Rin", "lobby")  # ready, history
    pong = await rin.ws.ping()
    await rin.say("gg", ID_A)
    with pytest.raises(asyncio.TimeoutError):
        await rin.recv(timeout=SILENCE_S)
    assert not pong.done()
    # Nothing Rin sends is read any more: her message reached no one.
    kai = await ChatPeer.joined(service.chat_url, "Kai", "lobby")
    assert kai.history["messages"] == []


# switch: (command-line options, control command, scenario)
FAULTS = {
    "drop-receipts": (["--drop-receipts"], "set drop-receipts on", no_receipt),
    "delay-receipts": (["--delay-receipts", str(DELAY_MS)], f"set delay-receipts {DELAY_MS}",
                       late_receipt),
    "reject-all": (["--reject-all"], "set reject-all on", every_message_refused),
    "no-cloud": (["--no-cloud"], "set no-cloud on", ready_without_cloud),
    "encrypted-history": (["--encrypted-history"], "set encrypted-history on", history_sealed),
    "encrypted-messages": (["--encrypted-messages"], "set encrypted-messages on",
                           messages_sealed),
    "close-after": (["--close-after", "3"], "set close-after 3", cut_after_three_frames),
    "half-open-after": (["--half-open-after", "2"], "set half-open-after 2",
                        silent_after_two_frames),
    "stall": (["--stall"], "set stall on", silent_until_stall_off),
}


@pytest.mark.parametrize("via", ["option", "control"])
@pytest.mark.parametrize("fault", FAULTS)
def test_fault_switch(start_service, fault, via):
    options, command, scenario = FAULTS[fault]
    if via == "option":
        service = start_service(*options)
    else:
        service = start_service()
        service.control(command)
    run(scenario(service))
