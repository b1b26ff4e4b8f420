"""Chaos: faults injected at random for a bounded time, and the record of what
the service accepted, relayed and injected, which a load driver checks its
clients against once its run is over."""

import asyncio
import logging
import random
import time

import frames

log = logging.getLogger("ezu-service")

# Quiet time between two faults, and how long a fault with a duration lasts.
GAP_S = (0.5, 2.5)
SPELL_S = (0.5, 3.0)
# Receipt delays: mostly within the client's wait for a receipt, sometimes
# past it, so that a receipt comes after the client gave the message up.
RECEIPT_DELAYS_MS = (300, 1500, 4000, 12000)
RESTART_DOWNTIME_S = (0.2, 2.0)
# No fault starts in the chaos's last seconds: a restart (its downtime and the
# end of the old connections) is over before the chaos is.
WIND_DOWN_S = 5


class Record:
    """JSON lines, each with "t" (the monotonic clock, in seconds) and "event":
    "accepted" (from, clientId, channelId, text, and "to": the names it was
    relayed to), "rejected" (from, clientId, channelId, text), "fault" (fault and
    its details), "chaos" (seed, for_s) and "chaos-over". Every line is
    flushed at once: the driver reads the file while the service runs."""

    def __init__(self, path):
        self.file = open(path, "w", encoding="utf-8")

    def write(self, event, t=None, **fields):
        t = time.monotonic() if t is None else t
        self.file.write(frames.encode({"t": round(t, 6), "event": event, **fields}) + "\n")
        self.file.flush()

    def accepted(self, sender, client_id, channel_id, text, recipients):
        self.write("accepted", **{"from": sender, "clientId": client_id, "channelId": channel_id,
                                  "text": text, "to": recipients})

    def rejected(self, sender, client_id, channel_id, text):
        self.write("rejected", **{"from": sender, "clientId": client_id, "channelId": channel_id,
                                  "text": text})

    def close(self):
        self.file.close()


class Chaos:
    """Injects one fault after another, at random, until its time is up.

    The faults: dropping some or all connections without a close handshake
    (what was sent before still arrives), restarting the chat listener on the
    same port, and spells of delayed receipts, dropped receipts, refused
    messages or a stall. Every fault is over before the chaos is, which ends
    at the latest duration_s after it began.
    """

    def __init__(self, chat, listener, record, seed):
        self.chat = chat
        self.listener = listener
        self.record = record
        self.random = random.Random(seed)
        self.seed = seed
        self.faults = {"drop-some": self.drop_some, "drop-all": self.drop_all,
                       "restart": self.restart, "delay-receipts": self.delay_receipts,
                       "drop-receipts": self.spell_of("drop_receipts", True),
                       "reject-all": self.spell_of("reject_all", True),
                       "stall": self.spell_of("stall", True)}

    async def run(self, duration_s):
        self.record.write("chaos", seed=self.seed, for_s=duration_s)
        log.info("chaos for %s s, seed %d", duration_s, self.seed)
        last_start = time.monotonic() + duration_s - WIND_DOWN_S
        while True:
            await asyncio.sleep(self.random.uniform(*GAP_S))
            left = last_start - time.monotonic()
            if left <= 0:
                break
            name = self.random.choice(sorted(self.faults))
            started = time.monotonic()
            details = await self.faults[name](min(left, self.random.uniform(*SPELL_S)))
            self.record.write("fault", t=started, fault=name, **details)
            log.info("chaos: %s %s", name, details)
        self.record.write("chaos-over")
        log.info("chaos over")

    async def drop_some(self, _):
        peers = sorted(self.chat.peers, key=lambda peer: id(peer))
        chosen = self.random.sample(peers, max(1, len(peers) // 3)) if peers else []
        self.chat.drop(chosen)
        return {"dropped": len(chosen)}

    async def drop_all(self, _):
        dropped = len(self.chat.peers)
        self.chat.drop_everyone()
        return {"dropped": dropped}

    async def restart(self, _):
        downtime = self.random.uniform(*RESTART_DOWNTIME_S)
        dropped = len(self.chat.peers)
        await self.listener.restart(downtime)
        return {"dropped": dropped, "down_s": round(downtime, 3)}

    async def delay_receipts(self, spell_s):
        delay = self.random.choice(RECEIPT_DELAYS_MS)
        await self.spell("delay_receipts", delay, spell_s)
        return {"delay_ms": delay, "for_s": round(spell_s, 3)}

    def spell_of(self, switch, value):
        async def fault(spell_s):
            await self.spell(switch, value, spell_s)
            return {"for_s": round(spell_s, 3)}
        return fault

    async def spell(self, switch, value, spell_s):
        setattr(self.chat.faults, switch, value)
        self.chat.faults_changed()
        try:
            await asyncio.sleep(spell_s)
        finally:
            setattr(self.chat.faults, switch, type(value)())
            self.chat.faults_changed()
