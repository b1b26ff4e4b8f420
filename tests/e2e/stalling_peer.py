"""Chat services that stall one phase of a connection, on loopback.

Each listens on a free port of 127.0.0.1, serves on threads of its own and
stops what it started when closed."""

import base64
import hashlib
import json
import re
import socket
import struct
import threading

WEBSOCKET_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class Listener:
    """A listener that never accepts: the kernel completes TCP handshakes
    into its backlog, and the client's WebSocket or TLS handshake then waits
    for an answer that never comes."""

    def __init__(self, backlog=16):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(backlog)
        self.port = self.socket.getsockname()[1]
        self.others = []

    def url(self, scheme="ws"):
        return f"{scheme}://127.0.0.1:{self.port}/"

    def close(self):
        for item in self.others + [self.socket]:
            item.close()


class FullBacklog(Listener):
    """A listener whose backlog is full: further connection attempts get no
    answer at all, so the client's TCP connect never completes."""

    def __init__(self):
        super().__init__(backlog=0)
        # With a backlog of 0 one connection is queued; the others' SYNs are
        # dropped, as the client's will be.
        for _ in range(3):
            filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", self.port))
            self.others.append(filler)


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_frame(connection):
    """One client frame: (opcode, payload), unmasked."""
    first, second = read_exactly(connection, 2)
    size = second & 0x7F
    if size == 126:
        size = struct.unpack("!H", read_exactly(connection, 2))[0]
    elif size == 127:
        size = struct.unpack("!Q", read_exactly(connection, 8))[0]
    mask = read_exactly(connection, 4) if second & 0x80 else b"\0\0\0\0"
    payload = read_exactly(connection, size)
    return first & 0x0F, bytes(byte ^ mask[i % 4] for i, byte in enumerate(payload))


def frame(payload, opcode=0x1):
    """One unmasked server frame, as the service sends."""
    size = len(payload)
    if size < 126:
        header = struct.pack("!BB", 0x80 | opcode, size)
    elif size < 65536:
        header = struct.pack("!BBH", 0x80 | opcode, 126, size)
    else:
        header = struct.pack("!BBQ", 0x80 | opcode, 127, size)
    return header + payload


class WebSocketPeer(Listener):
    """A chat service of a single connection that completes the WebSocket
    handshake, then answers "auth" with the ready frame (as a binary frame
    when ready_binary) and "open" with an empty history (with an error frame
    the first refused_joins times), and answers nothing else, not even a
    close frame."""

    def __init__(self, ready_binary=False, refused_joins=0):
        super().__init__()
        self.ready_binary = ready_binary
        self.refused_joins = refused_joins
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            connection, _ = self.socket.accept()
        except OSError:
            return  # closed before anyone came
        self.others.append(connection)
        try:
            self._handshake(connection)
            while True:
                opcode, payload = read_frame(connection)
                if opcode == 0x1:
                    self._answer(connection, json.loads(payload))
        except (EOFError, OSError):
            pass

    @staticmethod
    def _handshake(connection):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = connection.recv(4096)
            if not chunk:
                raise EOFError
            request += chunk
        key = re.search(rb"sec-websocket-key:\s*(\S+)", request, re.IGNORECASE).group(1)
        accept = base64.b64encode(hashlib.sha1(key + WEBSOCKET_GUID).digest())
        connection.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                           b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")

    def _answer(self, connection, request):
        if request.get("type") == "auth":
            ready = json.dumps({"type": "ready", "chatEncryption": "cloud"}).encode()
            connection.sendall(frame(ready, 0x2 if self.ready_binary else 0x1))
        elif request.get("type") == "open" and self.refused_joins > 0:
            self.refused_joins -= 1
            refusal = {"type": "error", "error": "Not now.", "channelId": request["channelId"]}
            connection.sendall(frame(json.dumps(refusal).encode()))
        elif request.get("type") == "open":
            history = {"type": "history", "channelId": request["channelId"], "messages": []}
            connection.sendall(frame(json.dumps(history).encode()))
