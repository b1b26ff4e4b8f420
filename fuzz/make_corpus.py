#!/usr/bin/env python3
"""Writes the seed corpus of every fuzzer under fuzz/corpus/<target>/.

The seeds hold the costliest shapes a peer can send within the limits (many
small containers, nesting at the limit and one past it, long runs of escapes,
many keys) and the protocol's frames, so that the fuzzers start from inputs
that reach deep into the library. Run it from any directory; it replaces the
files it writes and nothing else.
"""
import json
import os

SIZE_LIMIT = 1048576
NESTING_LIMIT = 32
HERE = os.path.dirname(os.path.abspath(__file__))
CHANNEL = "c"
PENDING_ID = "00000000-0000-0000-0000-000000000000"


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(directory, name), "wb") as out:
        out.write(data)


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, sort_keys=True)


def many_containers(size):
    """[{},{},...] of exactly size bytes."""
    count = (size - 1) // 3
    text = "[" + ",".join(["{}"] * count) + "]"
    return text + " " * (size - len(text))


def nested_arrays(levels, inner="1"):
    return "[" * levels + inner + "]" * levels


def nested_objects(levels, innermost="{}"):
    text = innermost
    for _ in range(levels - 1):
        text = '{"a":' + text + "}"
    return text


def escapes(size):
    unit = r"\u00e9\n\"\\\/\ud83d\ude00"
    return unit * (size // len(unit))


def many_keys(size):
    members = []
    length = 2
    index = 0
    while length < size:
        member = '"k%d":%d' % (index, index)
        members.append(member)
        length += len(member) + 1
        index += 1
    return "{" + ",".join(members) + "}"


def chat_frame(**members):
    frame = {"channelId": CHANNEL}
    frame.update(members)
    return compact(frame)


def receive_seeds():
    # First byte: the state the frame is received in (connecting 1 ... failed 5).
    joined, connecting, joining = b"\x04", b"\x01", b"\x03"
    write("fuzz_receive", "many_containers", joined + many_containers(SIZE_LIMIT).encode())
    write("fuzz_receive", "nesting_at_limit", joined + nested_arrays(NESTING_LIMIT).encode())
    write("fuzz_receive", "nesting_past_limit", joined + nested_arrays(NESTING_LIMIT + 1).encode())
    write("fuzz_receive", "empty_at_33", joined + nested_arrays(NESTING_LIMIT + 1, "").encode())
    write("fuzz_receive", "objects_at_limit",
          joined + ('{"channelId":"c","type":"msg","x":' + nested_objects(NESTING_LIMIT) + "}").encode())
    write("fuzz_receive", "escapes",
          joined + ('{"channelId":"c","text":"' + escapes(100000) + '","type":"msg"}').encode())
    write("fuzz_receive", "many_keys", joined + many_keys(100000).encode())
    write("fuzz_receive", "ready_cloud", connecting + compact({"type": "ready", "chatEncryption": "cloud"}).encode())
    write("fuzz_receive", "ready_plain", connecting + compact({"type": "ready"}).encode())
    write("fuzz_receive", "history", joining + chat_frame(type="history", messages=[{"text": "a"}]).encode())
    write("fuzz_receive", "history_enc", joining + chat_frame(type="history", messages={"a": {"enc": None}}).encode())
    write("fuzz_receive", "accepted", joined + chat_frame(type="message-accepted", clientId=PENDING_ID).encode())
    write("fuzz_receive", "rejected", joined + chat_frame(type="message-rejected", clientId=PENDING_ID).encode())
    write("fuzz_receive", "error", joining + chat_frame(type="error", message="no").encode())
    write("fuzz_receive", "msg", joined + chat_frame(type="msg", text="hi \u00e9").encode())
    write("fuzz_receive", "msg_enc", joined + chat_frame(type="msg", enc="x").encode())
    write("fuzz_receive", "edit_enc", joined + chat_frame(type="edit", enc=None).encode())
    for kind in ("delete", "presence", "enter", "exit"):
        write("fuzz_receive", kind, joined + chat_frame(type=kind).encode())
    write("fuzz_receive", "wrong_type", joined + b'{"channelId":5,"type":"msg"}')
    write("fuzz_receive", "queue_mode_msg", b"\x84" + chat_frame(type="msg", text="q").encode())


def json_string_seeds():
    def seed(name, key, document):
        write("fuzz_json_string", name, bytes([len(key)]) + key.encode() + document.encode())

    seed("many_containers", "k", '{"k":' + many_containers(200000) + "}")
    seed("many_keys", "k9999", many_keys(150000))
    seed("escapes", "k", '{"k":"' + escapes(100000) + '"}')
    seed("nesting_at_limit", "k", '{"k":' + nested_arrays(NESTING_LIMIT - 1) + "}")
    seed("nesting_past_limit", "k", '{"k":' + nested_arrays(NESTING_LIMIT) + "}")
    seed("objects_at_limit", "a", nested_objects(NESTING_LIMIT + 1))
    seed("string", "k", '{"k":"v\\u0000w","x":1}')
    seed("number", "k", '{"k":1.50e3}')
    seed("object", "k", '{"k":{"b":[true,null],"a":"\u00e9"}}')


def bodies_seeds():
    # Strings are separated by a backslash followed by another byte.
    write("fuzz_bodies", "plain", b"challenge\\ channel\\ name\\ code\\ verifier\\ \x07\x07\x07\x07\x07")
    write("fuzz_bodies", "escaped", 'quote"\\ back\\\\slash\\ line\nfeed\\ \u00e9\\ \U0001F600\\ \x07\x07\x07'.encode())
    write("fuzz_bodies", "ill_formed", b"\xff\\ \xc3\\ \xed\xa0\x80\\ \xf4\x90\x80\x80\\ \xc0\xaf\\ \x01\x01")


def session_seeds():
    # Byte 0: the modes (bits 0 and 1 set: callback mode). Each call: one byte
    # (call << 1 | client) and its argument bytes; in queue mode one more byte,
    # nonzero to poll the queue after the call. Constants follow
    # fuzz_session.cpp. No seed sets bit 7 (1 MiB frames): such inputs take
    # seconds each and would slow every input derived from them.
    connected, join, send, receive, tick, disconnected = 0, 1, 2, 3, 4, 5
    burst = 8
    poll = b"\x01"

    def call(number, *arguments, drain=poll):
        return bytes([number << 1]) + bytes(arguments) + drain

    handshake = (call(connected, 4) + call(receive, 1, 0, 0) + call(join, 6) +
                 call(receive, 1, 0, 2))
    sends = b"".join(call(send, 0, 5) for _ in range(33))
    write("fuzz_session", "full_pending", b"\x00" + handshake + sends + call(tick, 3) + call(disconnected))
    write("fuzz_session", "event_overflow", b"\x00" + call(burst, 4, 0) + call(disconnected))
    quiet = b"\x11"  # a callback byte pair that neither throws nor calls back
    events = b"".join([call(connected, 4, drain=quiet * 4), call(receive, 1, 0, 0, drain=quiet * 4),
                       call(join, 6, drain=quiet * 4), call(receive, 1, 0, 2, drain=quiet * 4)])
    write("fuzz_session", "callback_mode", b"\x01" + events + b"".join(
        call(send, 0, 5, drain=quiet * 2) for _ in range(4)) + call(tick, 3, drain=quiet * 8))
    reentrant = b"\x01" + events + call(send, 0, 5, drain=b"\x01\x00\x01") + call(tick, 3, drain=b"\x01\x02")
    write("fuzz_session", "reentrant", reentrant)


def record_line(**members):
    return compact(members) + "\n"


def replay_seeds():
    connected = record_line(call="connected", token="Rin", now=0, result=1)
    ready = record_line(call="receive", frame=compact({"type": "ready", "chatEncryption": "cloud"}),
                        result=1)
    joined = (record_line(call="join", channel=CHANNEL, now=10, result=1) +
              record_line(call="receive", frame=chat_frame(type="history", messages=[]), result=1))
    sent = record_line(call="send", text="gg", clientId=PENDING_ID, now=20, result=1)
    for mode in ("callback", "queue"):
        write("fuzz_replay", f"session_{mode}",
              record_line(call="create", mode=mode) + connected + ready + joined + sent +
              record_line(call="drain", events=9) + record_line(call="tick", now=10020) +
              record_line(call="receive", frame=None, result=0) +
              record_line(call="disconnected") + record_line(call="destroy"))
    write("fuzz_replay", "hex_text",
          record_line(call="create", mode="callback") + connected + ready + joined +
          record_line(call="send", text={"hex": "ff61"}, clientId=PENDING_ID, now=1, result=0))
    write("fuzz_replay", "extreme_numbers",
          record_line(call="create", mode="queue") +
          record_line(call="tick", now=-9223372036854775808) +
          record_line(call="tick", now=9223372036854775807) +
          record_line(call="drain", events=18446744073709551615))


def url_seeds():
    for name, url in (("ws", "ws://127.0.0.1:8080/chat?room=1#top"),
                      ("wss_name", "WSS://chat.example/"),
                      ("ipv6", "ws://[::1]:9000"),
                      ("http", "http://h:80/api/"),
                      ("https_query", "https://h?x=1"),
                      ("port_zero", "ws://h:0/")):
        write("fuzz_url", name, url)


def pairing_answer_seeds():
    ok, refused = b"\x00\xc8", b"\x01\x90"  # 200, 400
    write("fuzz_pairing_answer", "code", ok + compact({"code": "abc"}).encode())
    write("fuzz_pairing_answer", "token", ok + compact({"token": "t", "code": ""}).encode())
    write("fuzz_pairing_answer", "refused", refused + compact({"error": "bad\u001b[2J"}).encode())
    write("fuzz_pairing_answer", "refused_text", refused + b"not json \x1b]0;title\x07" * 20)
    write("fuzz_pairing_answer", "many_containers", ok + many_containers(65536).encode())


def proxy_answer_seeds():
    for name, answer in (("established", "HTTP/1.1 200 Connection established\r\n\r\n"),
                         ("auth", "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                  "Proxy-Authenticate: Basic realm=\"x\"\r\n\r\n"),
                         ("not_http", "SSH-2.0-OpenSSH_9\r\n"),
                         ("proxy_url", "http://rin:secret@[::1]:3128/"),
                         ("long_status", "HTTP/1.0 502 " + "\x1b[2J" * 2000 + "\r\n\r\n")):
        write("fuzz_proxy_answer", name, answer)


receive_seeds()
json_string_seeds()
bodies_seeds()
session_seeds()
replay_seeds()
url_seeds()
pairing_answer_seeds()
proxy_answer_seeds()
