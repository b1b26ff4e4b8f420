"""A raw WebSocket peer of the service that speaks JSON frames, for its tests."""

import asyncio
import json

import websockets

FRAME_TIMEOUT_S = 10
# Room for the oversize frame the service sends on command.
MAX_FRAME_BYTES = 2 * 1024 * 1024


def run(scenario, timeout=60):
    """Runs an async scenario from a plain test function, with a deadline.

    Peers the scenario left open are closed here: an unclosed connection would
    hold up the end of the event loop until its close timeout.
    """
    async def closing():
        try:
            return await asyncio.wait_for(scenario, timeout)
        finally:
            await asyncio.gather(*(peer.close() for peer in list(ChatPeer.live)))

    return asyncio.run(closing())


class ChatPeer:
    live = set()

    def __init__(self, ws):
        self.ws = ws
        ChatPeer.live.add(self)

    @classmethod
    async def connect(cls, url, **options):
        return cls(await websockets.connect(url, max_size=MAX_FRAME_BYTES,
                                            compression=None, **options))

    @classmethod
    async def joined(cls, url, token, channel, **options):
        """A peer that has authenticated and opened channel; its history
        frame is in peer.history."""
        peer = await cls.connect(url, **options)
        await peer.send({"type": "auth", "gameToken": token})
        assert (await peer.recv())["type"] == "ready"
        await peer.send({"type": "open", "channelId": channel})
        peer.history = await peer.recv()
        assert peer.history["type"] == "history", peer.history
        peer.channel = channel
        return peer

    async def send(self, frame):
        await self.ws.send(frame if isinstance(frame, (str, bytes)) else json.dumps(frame))

    async def recv_text(self, timeout=FRAME_TIMEOUT_S):
        return await asyncio.wait_for(self.ws.recv(), timeout)

    async def recv(self, timeout=FRAME_TIMEOUT_S):
        return json.loads(await self.recv_text(timeout))

    async def say(self, text, client_id):
        """Sends a message to the channel the peer joined."""
        await self.send({"type": "msg", "channelId": self.channel, "clientId": client_id,
                         "text": text})

    async def closed_code(self, timeout=FRAME_TIMEOUT_S):
        """Reads until the connection ends; the close code it ended with."""
        try:
            while True:
                await self.recv_text(timeout)
        except websockets.ConnectionClosed as closed:
            return closed.code

    async def close(self):
        ChatPeer.live.discard(self)
        await self.ws.close()
