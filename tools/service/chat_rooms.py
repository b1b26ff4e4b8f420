"""Connections, channels and the chat frames exchanged over them."""

import asyncio
import base64
import collections
import itertools
import logging
import time

import websockets

import frames

log = logging.getLogger("ezu-service")

MAX_CHANNEL_ID_BYTES = 100
MAX_CLIENT_ID_BYTES = 100
MAX_TEXT_BYTES = 8000
# Channels kept at once; the least recently used empty one makes room.
MAX_CHANNELS = 1000
# A peer whose unsent output grows past this reads too slowly and is dropped,
# which bounds the memory any one connection can hold.
MAX_BACKLOG_BYTES = 8 * 1024 * 1024
# The service's keep-alive: a ping after this long, and a peer whose pong takes
# longer than PONG_TIMEOUT_S is dropped.
PING_INTERVAL_S = 20
PONG_TIMEOUT_S = 20


class Peer:
    """One WebSocket connection: who it speaks for, where it is, what it was sent."""

    def __init__(self, ws):
        self.ws = ws
        self.name = None
        self.channel = None
        self.sent = 0
        self.cut = False

    def can_take(self):
        if self.cut or self.ws.silent or not self.ws.open:
            return False
        if self.ws.transport.get_write_buffer_size() > MAX_BACKLOG_BYTES:
            self.cut_off("it reads too slowly")
            return False
        return True

    def cut_off(self, why):
        log.warning("dropping %s: %s", self.ws.remote_address, why)
        self.ws.transport.abort()
        self.cut = True


    def count_sent(self, close_after, half_open_after):
        self.sent += 1
        if close_after and self.sent >= close_after:
            self.hang_up()
        if half_open_after and self.sent >= half_open_after:
            # The peer's end stays open, and only its own keep-alive can tell.
            self.ws.silent = True

    def hang_up(self):
        """Ends the TCP connection once what was sent has been written, without
        a WebSocket close handshake, as a failing network would."""
        if not self.cut:
            self.cut = True
            self.ws.transport.close()


class Channel:
    def __init__(self, history_size):
        self.members = set()
        self.history = collections.deque(maxlen=history_size)


def _sealed(message):
    """The message as a client without the key would see it: enc, no text."""
    sealed = {key: value for key, value in message.items() if key != "text"}
    sealed["enc"] = base64.b64encode(message["text"].encode("utf-8")).decode("ascii")
    return sealed


class ChatService:
    def __init__(self, faults, history_size, reject_words, name_for_token, record=None):
        self.faults = faults
        self.record = record
        self.history_size = history_size
        self.reject_words = [word.casefold() for word in reject_words]
        self.name_for_token = name_for_token
        self.peers = set()
        self.channels = collections.OrderedDict()
        self.message_ids = itertools.count(1)
        self.handlers = {"auth": self.auth, "open": self.open, "msg": self.msg}
        # Set while the service is not stalled; stalls counts the stalls begun.
        self.running = asyncio.Event()
        self.stalls = 0
        self.timers = set()
        self.faults_changed()

    def faults_changed(self):
        """Applies the stall switch: a stalled service answers nothing, not even
        a ping, and sends nothing of its own accord, as a hung process would;
        what peers sent meanwhile is answered once it runs again. Only a close
        handshake is still completed, so that a client can leave."""
        if self.faults.stall == self.stalled():
            return
        if self.faults.stall:
            self.running.clear()
            self.stalls += 1
        else:
            self.running.set()

    def stalled(self):
        return not self.running.is_set()

    async def serve(self, ws):
        """The websockets handler: one call per connection, for its whole life."""
        peer = Peer(ws)
        self.peers.add(peer)
        log.info("connected: %s", ws.remote_address)
        keeper = asyncio.create_task(self.keep_alive(peer))
        try:
            async for raw in ws:
                await self.running.wait()
                if not ws.silent:
                    self.handle(peer, raw)
        except websockets.ConnectionClosed:
            pass
        finally:
            keeper.cancel()
            self.peers.discard(peer)
            self.leave(peer)
            log.info("gone: %s", ws.remote_address)

    async def keep_alive(self, peer):
        """Drops a peer that stops answering pings. A stall does not count
        against it: a stalled service sends no ping, and once it holds a full
        queue of a peer's frames, it reads no pong either. A silent connection
        sends no ping either."""
        try:
            while True:
                await asyncio.sleep(PING_INTERVAL_S)
                await self.running.wait()
                if peer.ws.silent:
                    return
                stalls = self.stalls
                pong = await peer.ws.ping()
                try:
                    await asyncio.wait_for(pong, PONG_TIMEOUT_S)
                except asyncio.TimeoutError:
                    if self.stalls == stalls:
                        return peer.cut_off("no answer to a ping")
        except websockets.ConnectionClosed:
            pass

    def send(self, peers, frame):
        """Sends one frame to each of peers without waiting for any of them;
        the peers it went to."""
        takers = [peer for peer in peers if peer.can_take()]
        websockets.broadcast([peer.ws for peer in takers], frame)
        for peer in takers:
            peer.count_sent(self.faults.close_after, self.faults.half_open_after)
        return takers

    def reply(self, peer, value):
        self.send((peer,), frames.encode(value))

    def refuse(self, peer, reason, frame=None):
        answer = {"type": "error", "error": reason}
        channel = frames.string_member(frame or {}, "channelId", MAX_CHANNEL_ID_BYTES)
        if channel is not None:
            answer["channelId"] = channel
        self.reply(peer, answer)

    def handle(self, peer, raw):
        if not isinstance(raw, str):
            return self.refuse(peer, "Send JSON text frames.")
        frame = frames.decode_object(raw)
        if frame is None:
            return self.refuse(peer, "Expected a JSON object.")
        kind = frame.get("type")
        handler = self.handlers.get(kind) if isinstance(kind, str) else None
        if handler is None:
            return self.refuse(peer, "Unknown frame type.", frame)
        if kind != "auth" and peer.name is None:
            return self.refuse(peer, "Authenticate first.", frame)
        handler(peer, frame)

    def auth(self, peer, frame):
        token = frames.string_member(frame, "gameToken")
        if token is None:
            return self.refuse(peer, "A token is required.")
        if peer.name is not None:
            return self.refuse(peer, "Already authenticated.")
        peer.name = self.name_for_token(token) or token
        ready = {"type": "ready", "name": peer.name}
        ready["chatEncryption"] = "end-to-end" if self.faults.no_cloud else "cloud"
        self.reply(peer, ready)

    def open(self, peer, frame):
        channel_id = frames.string_member(frame, "channelId", MAX_CHANNEL_ID_BYTES)
        if channel_id is None:
            return self.refuse(peer, "A channelId of 1 to 100 bytes is required.", frame)
        if peer.channel != channel_id:
            channel = self.channel_for(channel_id)
            if channel is None:
                return self.refuse(peer, "Too many channels are in use.", frame)
            self.leave(peer)
            self.send(channel.members, frames.encode(
                {"type": "enter", "channelId": channel_id, "name": peer.name}))
            channel.members.add(peer)
            peer.channel = channel_id
        self.send_history(peer, channel_id)

    def channel_for(self, channel_id):
        """The channel, made if new; None when every slot holds a busy channel."""
        channel = self.channels.get(channel_id)
        if channel is not None:
            self.channels.move_to_end(channel_id)
            return channel
        if len(self.channels) >= MAX_CHANNELS:
            idle = next((key for key, old in self.channels.items() if not old.members), None)
            if idle is None:
                return None
            del self.channels[idle]
        channel = self.channels[channel_id] = Channel(self.history_size)
        return channel

    def send_history(self, peer, channel_id):
        messages = list(self.channels[channel_id].history)
        if self.faults.encrypted_history:
            messages = [_sealed(message) for message in messages]
        self.reply(peer, {"type": "history", "channelId": channel_id, "messages": messages})

    def leave(self, peer):
        if peer.channel is None:
            return
        channel = self.channels[peer.channel]
        channel.members.discard(peer)
        self.send(channel.members, frames.encode(
            {"type": "exit", "channelId": peer.channel, "name": peer.name}))
        peer.channel = None

    def msg(self, peer, frame):
        channel_id = frames.string_member(frame, "channelId", MAX_CHANNEL_ID_BYTES)
        if channel_id is None or channel_id != peer.channel:
            return self.refuse(peer, "Open the channel before sending to it.", frame)
        client_id = frames.string_member(frame, "clientId", MAX_CLIENT_ID_BYTES)
        text = frames.string_member(frame, "text", MAX_TEXT_BYTES)
        if client_id is None or text is None:
            return self.refuse(
                peer, "A message needs a clientId and a text of 1 to 8000 bytes.", frame)
        receipt = {"clientId": client_id, "channelId": channel_id}
        if self.refused(text):
            receipt.update(type="message-rejected", error="Message refused by moderation.")
            if self.record:
                self.record.rejected(peer.name, client_id, channel_id, text)
        else:
            receipt["type"] = "message-accepted"
            takers = self.relay(peer, {"type": "msg", "channelId": channel_id,
                                       "clientId": client_id, "text": text, "name": peer.name,
                                       "id": str(next(self.message_ids)),
                                       "time": int(time.time() * 1000)})
            if self.record:
                self.record.accepted(peer.name, client_id, channel_id, text,
                                     [taker.name for taker in takers])
        self.send_receipt(peer, receipt)

    def refused(self, text):
        if self.faults.reject_all:
            return True
        folded = text.casefold()
        return any(word in folded for word in self.reject_words)

    def relay(self, sender, message):
        channel = self.channels[message["channelId"]]
        channel.history.append(message)
        shown = _sealed(message) if self.faults.encrypted_messages else message
        return self.send([peer for peer in channel.members if peer is not sender],
                         frames.encode(shown))

    def send_receipt(self, peer, receipt):
        if self.faults.drop_receipts:
            return
        delay = self.faults.delay_receipts
        if delay:
            timer = asyncio.create_task(self.reply_later(delay / 1000, peer, receipt))
            self.timers.add(timer)
            timer.add_done_callback(self.timers.discard)
        else:
            self.reply(peer, receipt)

    async def reply_later(self, delay_s, peer, frame):
        await asyncio.sleep(delay_s)
        await self.running.wait()
        self.reply(peer, frame)

    def send_everyone(self, frame):
        self.send(list(self.peers), frame)

    def drop_everyone(self):
        self.drop(self.peers)

    async def close_everyone(self):
        """Ends every connection with a close handshake (1001, going away), as
        a service shutting down in good order does. Raises ConnectionError
        when a client did not answer its close frame in time."""
        peers = list(self.peers)
        await asyncio.gather(*(peer.ws.close(1001, "going away") for peer in peers))
        silent = sum(1 for peer in peers if peer.ws.close_rcvd is None)
        if silent:
            raise ConnectionError(f"{silent} of {len(peers)} connections did not answer "
                                  "the close handshake")

    def drop(self, peers):
        for peer in list(peers):
            peer.hang_up()

    def forget(self):
        """Loses every channel and its history, as a restarted process would;
        called once every connection has ended. Message ids go on: they stand
        for ids kept where a restart does not lose them."""
        self.channels.clear()
