#!/usr/bin/python3
"""A local chat service for developing and testing hosts on one machine.

Prints `chat ws://HOST:PORT/` and `pairing http://HOST:PORT/` on stdout, takes
control commands on stdin (see faults.py) and logs to stderr. SIGTERM or
SIGINT stops it.
"""

import argparse
import asyncio
import functools
import random
import logging
import signal
import ssl
import sys

import websockets

import chaos
import chat_rooms
import connection_guard
import faults
import pairing_http

# The chaos draws its seed below this; the drivers that start it do the same.
CHAOS_SEEDS = 2**31
# Clients send small frames only; the service itself may send far larger ones.
MAX_INBOUND_FRAME_BYTES = 64 * 1024
# On shutdown, how long a client gets to answer the close handshake, and how
# long connections get to wind down before the rest is cut off.
CLOSE_TIMEOUT_S = 1
SHUTDOWN_TIMEOUT_S = 2


def parse_args(argv):
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog="Control lines on stdin: set SWITCH VALUE (a switch above without its "
               "dashes; on/off or a number), send-oversize, send-deep, drop-all, close-all "
               "(end every connection with a close handshake), restart MS "
               "(end every connection, forget every channel, listen again on the same "
               "port MS milliseconds later). Each is answered on stdout with 'ok LINE' "
               "(close-all once every client answered, a restart once it listens again) "
               "or 'error REASON'.")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--port", type=int, default=0, metavar="PORT", help="chat port (0: any free one)")
    parser.add_argument("--http-port", type=int, default=0, metavar="PORT",
                        help="pairing port (0: any free one)")
    parser.add_argument("--cert", metavar="FILE", help="TLS certificate (PEM) for both listeners")
    parser.add_argument("--key", metavar="FILE", help="private key (PEM) of the certificate")
    parser.add_argument("--history", type=faults.count, default=50, metavar="N",
                        help="messages kept per channel and sent on open")
    parser.add_argument("--reject-word", action="append", default=[], metavar="WORD",
                        help="refuse messages containing WORD (repeatable)")
    parser.add_argument("--open-timeout-s", type=positive_count, default=10, metavar="S",
                        help="seconds a connection gets to complete its WebSocket handshake")
    parser.add_argument("--max-connections", type=positive_count, default=2000, metavar="N",
                        help="connections each listener serves at once; more are refused "
                             "with HTTP 503")
    faults.add_arguments(parser)
    parser.add_argument("--record", metavar="FILE",
                        help="write a JSON line to FILE per message accepted, rejected or "
                             "relayed and per fault injected, for a load driver to check")
    parser.add_argument("--chaos-s", type=faults.count, default=0, metavar="S",
                        help="for the first S seconds, inject faults at random: drop "
                             "connections, restart the chat listener on its port, delay or "
                             "drop receipts, refuse messages, stall (needs --record)")
    parser.add_argument("--chaos-seed", type=chaos_seed, metavar="N",
                        help="seed of the chaos (default: a random one, written to the record)")
    args = parser.parse_args(argv)
    if (args.cert is None) != (args.key is None):
        parser.error("--cert and --key go together")
    if args.chaos_s and not args.record:
        parser.error("--chaos-s needs --record")
    return args


def chaos_seed(text):
    """Any seed the service would draw itself, so that a run can be repeated."""
    return faults.count(text, CHAOS_SEEDS - 1)


def positive_count(text):
    value = faults.count(text)
    if value == 0:
        raise ValueError("expected a number from 1")
    return value


def tls_context(args):
    if args.cert is None:
        return None
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    return context


log = logging.getLogger("ezu-service")


def say(line):
    print(line, flush=True)


def url(scheme, sockets):
    host, port = sockets[0].getsockname()[:2]
    if ":" in host:
        host = f"[{host}]"
    return f"{scheme}://{host}:{port}/"


class ChatListener:
    """The chat listener, which can be restarted on the port it first got."""

    def __init__(self, chat, args, tls):
        self.chat = chat
        self.host = args.host
        self.port = args.port
        self.tls = tls
        self.protocol = functools.partial(connection_guard.GuardedServerProtocol,
                                          open_timeout=args.open_timeout_s,
                                          max_connections=args.max_connections,
                                          running=chat.running)
        self.server = None
        self.restarting = asyncio.Lock()

    async def open(self):
        # The chat service keeps connections alive itself, in step with its
        # stall switch.
        self.server = await websockets.serve(
            self.chat.serve, self.host, self.port, ssl=self.tls, compression=None,
            create_protocol=self.protocol, max_size=MAX_INBOUND_FRAME_BYTES,
            close_timeout=CLOSE_TIMEOUT_S, ping_interval=None)
        self.port = self.server.sockets[0].getsockname()[1]

    async def restart(self, downtime_s):
        """Ends every connection as a crashed process would (what was sent
        still arrives, with no close frame), forgets every channel, and
        listens again on the same port after downtime_s."""
        async with self.restarting:
            self.chat.drop_everyone()
            self.server.close()
            await self.server.wait_closed()
            self.chat.forget()
            await asyncio.sleep(downtime_s)
            await self.open()

    def close(self):
        self.server.close()

    async def wait_closed(self):
        await self.server.wait_closed()


def _stop_on_failure(stop, task):
    """Stops the service when the chaos failed (a restart that cannot listen
    again); run() raises its error."""
    if not task.cancelled() and task.exception():
        stop.set()


async def run(args, tls):
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stop.set)

    record = chaos.Record(args.record) if args.record else None
    switches = faults.Faults(args)
    pairing = pairing_http.Pairing()
    chat = chat_rooms.ChatService(switches, args.history, args.reject_word, pairing.name_for,
                                  record)
    listener = ChatListener(chat, args, tls)
    await listener.open()
    http_server = await asyncio.start_server(
        pairing_http.PairingEndpoints(pairing, args.max_connections).serve, args.host,
        args.http_port, ssl=tls, limit=pairing_http.MAX_LINE_BYTES)

    say("chat " + url("wss" if tls else "ws", listener.server.sockets))
    say("pairing " + url("https" if tls else "http", http_server.sockets))
    faults.read_control(sys.stdin.fileno(), loop, faults.Control(switches, chat, listener, say))
    chaos_task = None
    if args.chaos_s:
        seed = args.chaos_seed if args.chaos_seed is not None else random.randrange(CHAOS_SEEDS)
        chaos_task = asyncio.create_task(
            chaos.Chaos(chat, listener, record, seed).run(args.chaos_s))
        chaos_task.add_done_callback(functools.partial(_stop_on_failure, stop))

    await stop.wait()
    if chaos_task:
        chaos_task.cancel()
    http_server.close()
    listener.close()
    try:
        await asyncio.wait_for(
            asyncio.gather(listener.wait_closed(), http_server.wait_closed()),
            SHUTDOWN_TIMEOUT_S)
    except asyncio.TimeoutError:
        log.info("cutting off connections that did not close in time")
    if record:
        record.close()
    if chaos_task and not chaos_task.cancelled() and chaos_task.exception():
        raise chaos_task.exception()


def main(argv):
    args = parse_args(argv)
    logging.basicConfig(stream=sys.stderr, level=logging.INFO,
                        format="%(asctime)s %(name)s: %(message)s")
    logging.getLogger("websockets").setLevel(logging.WARNING)
    try:
        tls = tls_context(args)
    except (OSError, ssl.SSLError) as error:
        print(f"ezu_service: cannot load {args.cert} and {args.key}: {error}", file=sys.stderr)
        return 1
    try:
        asyncio.run(run(args, tls))
    except OSError as error:
        print(f"ezu_service: cannot listen on {args.host}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
