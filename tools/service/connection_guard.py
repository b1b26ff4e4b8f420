"""Limits on the chat listener's connections: how many it serves at once and
how long one may take to open its WebSocket.

websockets 10.4's server waits for an opening handshake for ever, so a peer
that opens TCP connections and sends nothing would hold a socket and a task
each, without end.
"""

import asyncio
import http

import websockets
from websockets.exceptions import AbortHandshake


def _refusal(status, reason):
    body = (reason + "\n").encode("ascii")
    return AbortHandshake(status, {"Content-Type": "text/plain"}, body)


class GuardedServerProtocol(websockets.WebSocketServerProtocol):
    """The server side of one connection, refused with 503 when the listener
    already serves max_connections, and answered 408 and closed when its
    opening handshake takes longer than open_timeout seconds. Pings are
    answered only while `running` is set: those that come while it is not wait
    for it, without holding up the frames behind them (a close above all).
    None is answered once the connection has gone `silent`."""

    def __init__(self, *args, open_timeout, max_connections, running, **kwargs):
        super().__init__(*args, **kwargs)
        self.open_timeout = open_timeout
        self.max_connections = max_connections
        self.running = running
        self.silent = False
        self.pongs_owed = set()

    def connection_made(self, transport):
        super().connection_made(transport)
        # Decided as the connection is registered, in the order connections
        # were accepted: by the time its handshake runs, a busy loop may have
        # registered later ones too, which must not count against it.
        self.over_limit = len(self.ws_server.websockets) > self.max_connections

    async def pong(self, data=b""):
        if self.silent:
            return None
        if self.running.is_set():
            return await super().pong(data)
        owed = asyncio.get_running_loop().create_task(self.pong_when_running(data))
        self.pongs_owed.add(owed)
        owed.add_done_callback(self.pongs_owed.discard)
        return None

    async def pong_when_running(self, data):
        await self.running.wait()
        if self.open and not self.silent:
            await super().pong(data)

    async def handshake(self, *args, **kwargs):
        if self.over_limit:
            raise _refusal(http.HTTPStatus.SERVICE_UNAVAILABLE, "Too many connections.")
        # In this task, unlike wait_for: the chat handler must take over the
        # moment the handshake ends, before anything else runs.
        try:
            async with asyncio.timeout(self.open_timeout):
                return await super().handshake(*args, **kwargs)
        except TimeoutError:
            raise _refusal(http.HTTPStatus.REQUEST_TIMEOUT,
                           "The opening handshake took too long.") from None
