"""Whatever a peer sends, the service answers it: chat frames with one frame
each, a clear error unless the frame was a request it serves; pairing
requests with an HTTP answer and a closed connection. Never an exception
escaping, never a hang."""

import asyncio
import json
import os
import sys
import tempfile
from pathlib import Path

import pytest

# Hypothesis keeps a cache of Unicode data in this directory, by default one
# in the working directory, which is the source tree.
os.environ.setdefault("HYPOTHESIS_STORAGE_DIRECTORY",
                      str(Path(tempfile.gettempdir()) / "ezu-service-hypothesis"))

from hypothesis import given, settings, strategies as st  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import chat_rooms  # noqa: E402
import ezu_service  # noqa: E402
import faults  # noqa: E402
import pairing_http  # noqa: E402

# Bounded, with no per-example deadline (a busy machine would make one flaky):
# the hang checks below have limits of their own. No example database is kept
# in the source tree.
BOUNDED = settings(max_examples=150, deadline=None, database=None)
ANSWER_TIMEOUT_S = 10

KNOWN_KEYS = ["type", "channelId", "clientId", "text", "gameToken"]
KNOWN_WORDS = ["auth", "open", "msg", "lobby", "Rin", ""]

json_values = st.recursive(
    st.none() | st.booleans() | st.integers() | st.floats(allow_nan=False)
    | st.text() | st.sampled_from(KNOWN_WORDS),
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(st.text(), inner, max_size=4),
    max_leaves=8)
json_objects = st.dictionaries(st.sampled_from(KNOWN_KEYS) | st.text(), json_values, max_size=5)
frames = st.one_of(
    st.text(), st.binary(), json_objects.map(json.dumps),
    st.integers(1, 3000).map(lambda depth: '{"type":' + "[" * depth + "]" * depth + "}"))


class RecordingChat(chat_rooms.ChatService):
    """The chat service with its network replaced by a list per peer."""

    def send(self, peers, frame):
        for peer in peers:
            peer.frames.append(frame)


def quiet_chat():
    """A service with every fault switch off."""
    return RecordingChat(faults.Faults(ezu_service.parse_args([])), 5, ["spoiler"],
                         lambda token: None)


def served(raw):
    """Whether raw is a request of a kind the service serves."""
    try:
        frame = json.loads(raw)
    except (TypeError, ValueError, RecursionError):
        return False
    return isinstance(frame, dict) and frame.get("type") in ("auth", "open", "msg")


@BOUNDED
@given(st.lists(frames, min_size=1, max_size=6))
def test_every_chat_frame_gets_exactly_one_answer(sequence):
    chat = quiet_chat()
    peer = chat_rooms.Peer(ws=None)
    peer.frames = []
    for raw in sequence:
        before = len(peer.frames)
        chat.handle(peer, raw)
        assert len(peer.frames) == before + 1, (raw, peer.frames[before:])
        answer = json.loads(peer.frames[-1])
        assert isinstance(answer, dict) and isinstance(answer.get("type"), str)
        if not served(raw):
            assert answer["type"] == "error" and answer["error"], (raw, answer)


@pytest.fixture(scope="module")
def pairing():
    """A pairing endpoint on a loop of the module's own; (runner, port)."""
    with asyncio.Runner() as runner:
        endpoints = pairing_http.PairingEndpoints(pairing_http.Pairing(), 100)
        server = runner.run(asyncio.start_server(endpoints.serve, "127.0.0.1", 0,
                                                 limit=pairing_http.MAX_LINE_BYTES))
        yield runner, server.sockets[0].getsockname()[1]
        server.close()
        runner.run(server.wait_closed())


def exchange(runner, port, request):
    """Sends request, ends the sending side and reads to the end; the status
    of the answer, which must be the whole of what came back."""
    async def talk():
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        try:
            writer.write(request)
            writer.write_eof()
            return await reader.read()
        finally:
            writer.close()

    response = runner.run(asyncio.wait_for(talk(), ANSWER_TIMEOUT_S))
    head, _, body = response.partition(b"\r\n\r\n")
    status_line, *headers = head.split(b"\r\n")
    version, status, _ = status_line.split(b" ", 2)
    assert version == b"HTTP/1.1", response
    length = next(int(line.split(b":")[1]) for line in headers
                  if line.lower().startswith(b"content-length:"))
    assert len(body) == length, response
    return int(status), json.loads(body)


def request_bytes(method, path, headers, body):
    head = f"{method} {path} HTTP/1.1\r\n" + "".join(f"{name}: {value}\r\n"
                                                      for name, value in headers)
    return head.encode("utf-8", "surrogatepass") + b"\r\n" + body


# Lengths right or wrong, and numbers longer than int() reads in one go.
lengths = st.one_of(st.integers(0, 10**6).map(str), st.text(max_size=30),
                    st.integers(4000, 6000).map(lambda digits: "9" * digits))
headers = st.lists(st.tuples(st.sampled_from(["Transfer-Encoding", "Host"]) | st.text(max_size=20),
                             st.text(max_size=30)), max_size=3)
requests = st.one_of(
    st.binary(min_size=1, max_size=2000),
    st.builds(
        request_bytes,
        st.sampled_from(["POST", "GET"]) | st.text(max_size=8),
        st.sampled_from(["/pair", "/exchange", "/pair?x=1", "/"]) | st.text(max_size=20),
        st.builds(lambda length, others: [("Content-Length", length), *others], lengths, headers),
        json_objects.map(lambda value: json.dumps(value).encode("utf-8")) | st.binary()))


@BOUNDED
@given(requests)
def test_every_pairing_request_gets_an_answer(pairing, request):
    status, answer = exchange(*pairing, request)
    if status != 200:
        # 501 says a transfer encoding is not supported; anything else blames
        # the request.
        assert 400 <= status < 500 or status == 501, (status, answer)
        assert isinstance(answer["error"], str)


@BOUNDED
@given(challenge=st.text(min_size=1), verifier=st.text(min_size=1))
def test_any_challenge_and_verifier_get_an_answer(pairing, challenge, verifier):
    def post(path, value):
        body = json.dumps(value).encode("utf-8")
        return exchange(*pairing, request_bytes("POST", path,
                                                [("Content-Length", len(body))], body))

    status, answer = post("/pair", {"challenge": challenge, "channelId": "c", "name": "n"})
    if status == 200:
        status, answer = post("/exchange", {"code": answer["code"], "verifier": verifier})
    assert status in (200, 400), (status, answer)
