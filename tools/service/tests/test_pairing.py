"""Pairing over HTTP: codes for challenges, tokens for verifiers, and the
requests the endpoint refuses."""

import json
import socket

import pytest

from chat_peer import ChatPeer, run
from pairing_client import pair, post, verifier_and_challenge
from service_process import Service


@pytest.fixture(scope="module")
def service():
    with Service() as service:
        yield service


def new_code(service):
    verifier, challenge = verifier_and_challenge()
    status, answer = post(service.pairing_url, "/pair",
                          {"challenge": challenge, "channelId": "lobby", "name": "Rin"})
    assert status == 200 and isinstance(answer["code"], str)
    return answer["code"], verifier


def test_paired_token_chats_under_the_paired_name(service):
    token = pair(service.pairing_url, "Rin Okabe")
    assert token != "Rin Okabe"

    async def scenario():
        kai = await ChatPeer.joined(service.chat_url, "Kai", "paired")
        rin = await ChatPeer.connect(service.chat_url)
        await rin.send({"type": "auth", "gameToken": token})
        assert (await rin.recv())["name"] == "Rin Okabe"
        await rin.send({"type": "open", "channelId": "paired"})
        assert (await kai.recv())["name"] == "Rin Okabe"

    run(scenario())


@pytest.mark.parametrize("first_verifier", ["right", "wrong"])
def test_a_code_is_used_up_by_its_first_exchange(service, first_verifier):
    code, verifier = new_code(service)
    status, answer = post(service.pairing_url, "/exchange", {
        "code": code, "verifier": verifier if first_verifier == "right" else verifier + "x"})
    assert status == (200 if first_verifier == "right" else 400), answer
    status, answer = post(service.pairing_url, "/exchange", {"code": code, "verifier": verifier})
    assert status == 400 and answer["error"]


def test_an_unknown_code_is_refused(service):
    status, answer = post(service.pairing_url, "/exchange", {"code": "nope", "verifier": "x"})
    assert status == 400 and answer["error"]


def raw_request(port, request, half_close=False):
    """Sends request bytes as they are, then ends the sending side when told
    to; (status, answer) of the response."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(request)
        if half_close:
            connection.shutdown(socket.SHUT_WR)
        response = b""
        while chunk := connection.recv(65536):
            response += chunk
    head, _, body = response.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), json.loads(body)


def post_bytes(path, body, extra=b""):
    return (b"POST " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra
            + b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


REFUSED = {
    "body not JSON": (post_bytes(b"/pair", b"{challenge"), 400),
    "body a JSON array": (post_bytes(b"/pair", b"[]"), 400),
    "member missing": (post_bytes(b"/pair", b'{"challenge":"c","channelId":"l"}'), 400),
    "member not a string": (post_bytes(b"/exchange", b'{"code":1,"verifier":"v"}'), 400),
    "body too large": (post_bytes(b"/pair", b'{"name":"' + b"x" * 5000 + b'"}'), 413),
    "body shorter than said": (b"POST /pair HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}", 400),
    "head cut short": (b"POST /pair HTTP/1.1\r\nContent-Le", 400),
    "request line cut short": (b"POST /pa", 400),
    "nothing at all": (b"", None),
    "no Content-Length": (b"POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 411),
    "chunked body": (b"POST /pair HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
                     501),
    "Content-Length not a number": (b"POST /pair HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", 400),
    "Content-Length of 5000 digits": (b"POST /pair HTTP/1.1\r\nContent-Length: "
                                      + b"9" * 5000 + b"\r\n\r\n", 413),
    "Content-Length with leading zeros": (post_bytes(b"/pair", b"[]").replace(
        b"Content-Length: ", b"Content-Length: " + b"0" * 5000), 400),
    "conflicting Content-Lengths": (b"POST /pair HTTP/1.1\r\nContent-Length: 2\r\n"
                                    b"Content-Length: 3\r\n\r\n{} ", 400),
    "header line too long": (b"POST /pair HTTP/1.1\r\nX-Long: " + b"x" * 9000 + b"\r\n\r\n", 431),
    "too many headers": (b"POST /pair HTTP/1.1\r\n" + b"X-A: b\r\n" * 100 + b"\r\n", 431),
    "malformed request line": (b"HELLO\r\n\r\n", 400),
    "malformed header": (b"POST /pair HTTP/1.1\r\nno colon here\r\n\r\n", 400),
    "GET": (b"GET /pair HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405),
    "unknown path": (post_bytes(b"/admin", b"{}"), 404),
}


@pytest.mark.parametrize("request_bytes, status", REFUSED.values(), ids=REFUSED.keys())
def test_malformed_requests_are_refused_with_a_json_error(service, request_bytes, status):
    if status is None:
        # The peer went away without asking anything: nothing to answer.
        with socket.create_connection(("127.0.0.1", service.pairing_port), timeout=10) as peer:
            peer.sendall(request_bytes)
            peer.shutdown(socket.SHUT_WR)
            assert peer.recv(1) == b""
    else:
        answered, answer = raw_request(service.pairing_port, request_bytes, half_close=True)
        assert answered == status and isinstance(answer["error"], str)
    new_code(service)


@pytest.mark.parametrize("challenge", ["défi", "\u6311\u6226", "\U0001f3ae"])
def test_a_challenge_in_any_text_gets_an_answer(service, challenge):
    status, answer = post(service.pairing_url, "/pair",
                          {"challenge": challenge, "channelId": "lobby", "name": "Rin"})
    assert status == 200, answer
    status, answer = post(service.pairing_url, "/exchange",
                          {"code": answer["code"], "verifier": "some verifier"})
    assert status == 400 and answer["error"], answer
