"""The record a load driver checks its clients against: what the service
accepted, refused and relayed to whom, and the faults its chaos injected."""

import json
import sys
import time
from pathlib import Path

import pytest

from chat_peer import ChatPeer, run
from service_process import LINE_TIMEOUT_S

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import ezu_service  # noqa: E402

ID = "00000000-0000-0000-0000-0000000000{:02d}"
CHAOS_FAULTS = {"drop-some", "drop-all", "restart", "delay-receipts", "drop-receipts",
                "reject-all", "stall"}


def read_record(path):
    return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines()]


def test_record_names_who_each_message_went_to(start_service, tmp_path):
    path = tmp_path / "record.jsonl"
    service = start_service("--record", str(path), "--reject-word", "spoiler")

    async def scenario():
        rin = await ChatPeer.joined(service.chat_url, "Rin", "lobby")
        kai = await ChatPeer.joined(service.chat_url, "Kai", "lobby")
        mio = await ChatPeer.joined(service.chat_url, "Mio", "lobby")
        await ChatPeer.joined(service.chat_url, "Elsewhere", "side")
        assert [(await rin.recv())["type"] for _ in range(2)] == ["enter", "enter"]
        for text, number, receipt in (("gg", 1, "message-accepted"),
                                      ("a spoiler", 2, "message-rejected")):
            await rin.say(text, ID.format(number))
            assert (await rin.recv())["type"] == receipt
        await kai.close()
        assert (await rin.recv())["type"] == "exit"
        await rin.say("wp", ID.format(3))
        assert (await rin.recv())["type"] == "message-accepted"
        return mio

    run(scenario())
    lines = [{key: line[key] for key in line if key != "t"} for line in read_record(path)]
    assert [line["event"] for line in lines] == ["accepted", "rejected", "accepted"]
    first, refused, last = lines
    assert (first["from"], first["clientId"], first["text"], sorted(first["to"])) \
        == ("Rin", ID.format(1), "gg", ["Kai", "Mio"])
    assert (refused["from"], refused["clientId"], refused["channelId"], refused["text"]) \
        == ("Rin", ID.format(2), "lobby", "a spoiler")
    assert last["to"] == ["Mio"]


def test_chaos_injects_faults_for_its_time_and_says_when_it_is_over(start_service, tmp_path):
    path = tmp_path / "record.jsonl"
    service = start_service("--record", str(path), "--chaos-s", "8", "--chaos-seed", "7")
    deadline = time.monotonic() + LINE_TIMEOUT_S
    while not path.read_text(encoding="utf-8").endswith('"event":"chaos-over"}\n'):
        assert time.monotonic() < deadline, path.read_text(encoding="utf-8")
        time.sleep(0.1)
    lines = read_record(path)
    assert lines[0]["event"] == "chaos" and lines[0]["seed"] == 7
    faults = [line for line in lines if line["event"] == "fault"]
    assert faults and {fault["fault"] for fault in faults} <= CHAOS_FAULTS
    over = lines[-1]["t"]
    assert all(fault["t"] + fault.get("for_s", 0) <= over + 0.5 for fault in faults), lines

    async def still_serving():
        peer = await ChatPeer.joined(service.chat_url, "Rin", "after")
        await peer.say("still here", ID.format(1))
        assert (await peer.recv())["type"] == "message-accepted"

    run(still_serving())


def test_chaos_needs_a_record(start_service):
    with pytest.raises(AssertionError, match="output ended"):
        start_service("--chaos-s", "5")


@pytest.mark.parametrize("seed, taken", [
    ("0", True),
    (str(ezu_service.CHAOS_SEEDS - 1), True),  # drivers draw seeds up to here
    (str(ezu_service.CHAOS_SEEDS), False),
    ("-1", False),
    ("seven", False),
])
def test_chaos_seed_takes_every_seed_a_driver_may_draw(seed, taken):
    argv = ["--record", "record.jsonl", "--chaos-s", "5", "--chaos-seed", seed]
    if taken:
        assert ezu_service.parse_args(argv).chaos_seed == int(seed)
    else:
        with pytest.raises(SystemExit):
            ezu_service.parse_args(argv)
