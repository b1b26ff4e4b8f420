"""Pairing over HTTP: POST /pair hands out a single-use code for a challenge,
POST /exchange trades the code and its verifier for a chat token."""

import asyncio
import base64
import collections
import hashlib
import hmac
import logging
import secrets
import time

import frames

log = logging.getLogger("ezu-service")

MAX_LINE_BYTES = 8192
MAX_HEADERS = 64
MAX_BODY_BYTES = 4096
REQUEST_TIMEOUT_S = 10
# After answering, unread input is drained for at most this long and this much
# before the socket closes, so that the answer is not lost to a reset.
LINGER_TIMEOUT_S = 1
LINGER_BYTES = 1024 * 1024

MAX_CODES = 1000
CODE_LIFETIME_S = 600
MAX_TOKENS = 10000

REASONS = {200: "OK", 400: "Bad Request", 404: "Not Found", 405: "Method Not Allowed",
           408: "Request Timeout", 411: "Length Required", 413: "Content Too Large",
           431: "Request Header Fields Too Large", 500: "Internal Server Error",
           501: "Not Implemented", 503: "Service Unavailable"}


class PeerGone(Exception):
    """The peer closed its side without sending a byte: there is no request."""


class HttpError(Exception):
    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


def _challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode("utf-8")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class Pairing:
    """Outstanding codes and the names behind the tokens handed out, both
    bounded: the oldest entry goes first when a table is full."""

    def __init__(self):
        self.codes = collections.OrderedDict()  # code -> (challenge, name, expiry)
        self.names = collections.OrderedDict()  # token -> name

    def pair(self, challenge, name):
        now = time.monotonic()
        while self.codes and (len(self.codes) >= MAX_CODES
                              or next(iter(self.codes.values()))[2] <= now):
            self.codes.popitem(last=False)
        code = secrets.token_urlsafe(12)
        self.codes[code] = (challenge, name, now + CODE_LIFETIME_S)
        return code

    def exchange(self, code, verifier):
        """The token for code, which is used up whether or not verifier fits."""
        entry = self.codes.pop(code, None)
        if entry is None or entry[2] <= time.monotonic():
            raise HttpError(400, "Unknown, expired or used pairing code.")
        challenge, name, _ = entry
        # Bytes, since compare_digest refuses strings with non-ASCII characters.
        if not hmac.compare_digest(_challenge_of(verifier).encode("ascii"),
                                   challenge.encode("utf-8")):
            raise HttpError(400, "Verifier does not match the challenge.")
        token = "ezu-" + secrets.token_urlsafe(24)
        self.names[token] = name
        if len(self.names) > MAX_TOKENS:
            self.names.popitem(last=False)
        return token

    def name_for(self, token):
        return self.names.get(token)


def _members(body, *keys):
    frame = frames.decode_object(body.decode("utf-8", "replace"))
    if frame is None:
        raise HttpError(400, "The body must be a JSON object.")
    values = [frames.string_member(frame, key) for key in keys]
    if None in values:
        raise HttpError(400, "The body needs the strings " + ", ".join(keys) + ".")
    return values


class PairingEndpoints:
    def __init__(self, pairing, max_connections):
        self.pairing = pairing
        self.max_connections = max_connections
        self.connections = 0

    def pair(self, body):
        challenge, _, name = _members(body, "challenge", "channelId", "name")
        return {"code": self.pairing.pair(challenge, name)}

    def exchange(self, body):
        code, verifier = _members(body, "code", "verifier")
        return {"token": self.pairing.exchange(code, verifier)}

    async def serve(self, reader, writer):
        """One request per connection, answered and closed."""
        self.connections += 1
        try:
            if self.connections > self.max_connections:
                status, answer = 503, {"error": "Too many connections."}
            else:
                status, answer = await self.outcome(reader)
            if status is not None:
                await _respond(reader, writer, status, answer)
        finally:
            self.connections -= 1
            writer.close()

    async def outcome(self, reader):
        """(status, answer) for the request on reader; no status when the peer
        went away before sending anything."""
        try:
            return 200, await asyncio.wait_for(self.answer(reader), REQUEST_TIMEOUT_S)
        except HttpError as error:
            return error.status, {"error": error.reason}
        except asyncio.TimeoutError:
            return 408, {"error": "The request took too long."}
        except asyncio.IncompleteReadError:
            return 400, {"error": "The request ended early."}
        except (PeerGone, OSError):
            return None, None
        except Exception:  # a fault of the service's own still gets an answer
            log.exception("pairing request failed")
            return 500, {"error": "The service failed; see its log."}

    async def answer(self, reader):
        method, path, headers = await _read_head(reader)
        route = {"/pair": self.pair, "/exchange": self.exchange}.get(path.split("?")[0])
        if route is None:
            raise HttpError(404, "Use /pair or /exchange.")
        if method != "POST":
            raise HttpError(405, "Use POST.")
        return route(await _read_body(reader, headers))


async def _read_line(reader):
    try:
        line = await reader.readuntil(b"\n")
    except asyncio.LimitOverrunError:
        raise HttpError(431, "A request line or header is too long.") from None
    return line.rstrip(b"\r\n").decode("latin-1")


async def _read_head(reader):
    try:
        request = (await _read_line(reader)).split(" ")
    except asyncio.IncompleteReadError as error:
        if not error.partial:
            raise PeerGone from None
        raise
    if len(request) != 3 or not request[2].startswith("HTTP/1."):
        raise HttpError(400, "Malformed request line.")
    headers = {}
    for _ in range(MAX_HEADERS + 1):
        line = await _read_line(reader)
        if not line:
            return request[0], request[1], headers
        name, colon, value = line.partition(":")
        if not colon:
            raise HttpError(400, "Malformed header.")
        name = name.strip().lower()
        if name in headers and headers[name] != value.strip():
            raise HttpError(400, f"Conflicting {name} headers.")
        headers[name] = value.strip()
    raise HttpError(431, "Too many headers.")


async def _read_body(reader, headers):
    if "transfer-encoding" in headers:
        raise HttpError(501, "Send the body with a Content-Length.")
    length = headers.get("content-length")
    if length is None:
        raise HttpError(411, "A Content-Length is required.")
    if not length.isdigit() or not length.isascii():
        raise HttpError(400, "Malformed Content-Length.")
    # Compared as text first: int() refuses numbers of thousands of digits.
    digits = length.lstrip("0") or "0"
    if len(digits) > len(str(MAX_BODY_BYTES)) or int(digits) > MAX_BODY_BYTES:
        raise HttpError(413, f"The body may hold at most {MAX_BODY_BYTES} bytes.")
    return await reader.readexactly(int(digits))


async def _discard_input(reader):
    left = LINGER_BYTES
    while left > 0:
        chunk = await reader.read(left)
        if not chunk:
            return
        left -= len(chunk)


async def _respond(reader, writer, status, answer):
    body = frames.encode(answer).encode("utf-8")
    head = (f"HTTP/1.1 {status} {REASONS[status]}\r\n"
            "Content-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\n"
            "Connection: close\r\n\r\n")
    try:
        writer.write(head.encode("ascii") + body)
        await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()
        await asyncio.wait_for(_discard_input(reader), LINGER_TIMEOUT_S)
    except (OSError, asyncio.TimeoutError):
        pass
    if status != 200:
        log.info("pairing request answered %d: %s", status, answer["error"])
