"""Fault switches, and the control commands read from stdin that flip them and
inject broken frames while the service runs."""

import asyncio
import os
import threading

# Control lines longer than this are refused rather than buffered.
MAX_CONTROL_LINE = 4096

# One byte over the largest frame a client accepts (1 MiB).
OVERSIZE_FRAME_BYTES = 1048577

# Arrays around the number in the deep frame; with the enclosing object the
# number sits 34 containers deep, past the 32 a client accepts.
DEEP_FRAME_ARRAYS = 33


def on_off(text):
    if text not in ("on", "off"):
        raise ValueError("expected on or off")
    return text == "on"


def count(text, most=1_000_000_000):
    if not (text.isascii() and text.isdigit()) or int(text) > most:
        raise ValueError(f"expected a whole number from 0 to {most}")
    return int(text)


class Switch:
    def __init__(self, name, parse, help_text):
        self.name = name
        self.attribute = name.replace("-", "_")
        self.parse = parse
        self.help = help_text


SWITCHES = {
    switch.name: switch
    for switch in (
        Switch("drop-receipts", on_off, "never answer a message with a receipt"),
        Switch("delay-receipts", count, "send each receipt MS milliseconds late"),
        Switch("reject-all", on_off, "refuse every message"),
        Switch("no-cloud", on_off, "answer auth with a ready frame without cloud chat"),
        Switch("encrypted-history", on_off, "history items carry enc instead of text"),
        Switch("encrypted-messages", on_off, "relayed msg frames carry enc instead of text"),
        Switch("close-after", count,
               "close the TCP connection, without a close handshake, once N frames "
               "have been sent on it (0: never)"),
        Switch("half-open-after", count,
               "once N frames have been sent on a connection, it goes silent for good, "
               "as a half-open one does: nothing more is sent, read or answered on it, "
               "pings included (0: never)"),
        Switch("stall", on_off,
               "complete WebSocket handshakes, then answer and send nothing, not even "
               "pongs, but close handshakes; what was sent meanwhile is answered once off"),
    )
}


def add_arguments(parser):
    for switch in SWITCHES.values():
        if switch.parse is on_off:
            parser.add_argument("--" + switch.name, action="store_true", help=switch.help)
        else:
            parser.add_argument("--" + switch.name, type=count, default=0,
                                metavar="MS" if "delay" in switch.name else "N",
                                help=switch.help)


class Faults:
    """The current value of every switch, read by the chat service per frame."""

    def __init__(self, args):
        for switch in SWITCHES.values():
            setattr(self, switch.attribute, getattr(args, switch.attribute))

    def set(self, name, text):
        switch = SWITCHES.get(name)
        if switch is None:
            raise ValueError(f"unknown switch {name}")
        setattr(self, switch.attribute, switch.parse(text))


def oversize_frame():
    head, tail = '{"type":"msg","pad":"', '"}'
    return head + "x" * (OVERSIZE_FRAME_BYTES - len(head) - len(tail)) + tail


def deep_frame():
    return ('{"type":"msg","deep":' + "[" * DEEP_FRAME_ARRAYS + "1"
            + "]" * DEEP_FRAME_ARRAYS + "}")


class Control:
    """Carries out one control line and says how it went."""

    def __init__(self, faults, chat, listener, say):
        self.faults = faults
        self.chat = chat
        self.listener = listener
        self.say = say
        self.tasks = set()

    def run(self, line):
        line = line.strip()
        if not line:
            return
        try:
            pending = self.execute(line.split())
        except ValueError as error:
            self.say(f"error {error}")
        else:
            if pending is None:
                self.say(f"ok {line}")
            else:
                self.finish_later(pending, line)

    def finish_later(self, pending, line):
        """Says how a command that takes time went, once it is done."""
        async def finish():
            try:
                await pending
            except OSError as error:
                self.say(f"error {error}")
            else:
                self.say(f"ok {line}")

        task = asyncio.get_running_loop().create_task(finish())
        self.tasks.add(task)
        task.add_done_callback(self.tasks.discard)

    def execute(self, words):
        command, arguments = words[0], words[1:]
        if command == "set" and len(arguments) == 2:
            self.faults.set(*arguments)
            self.chat.faults_changed()
        elif command == "send-oversize" and not arguments:
            self.chat.send_everyone(oversize_frame())
        elif command == "send-deep" and not arguments:
            self.chat.send_everyone(deep_frame())
        elif command == "drop-all" and not arguments:
            self.chat.drop_everyone()
        elif command == "close-all" and not arguments:
            return self.chat.close_everyone()
        elif command == "restart" and len(arguments) == 1:
            return self.listener.restart(count(arguments[0]) / 1000)
        else:
            raise ValueError("usage: set SWITCH VALUE | send-oversize | send-deep | drop-all "
                             "| close-all | restart MS")
        return None


def _lines(fd):
    """Lines read from fd as text; None stands for a line that was too long.

    os.read, unlike a buffered stdin, holds no lock while it blocks, so the
    interpreter can shut down while this thread waits for input.
    """
    pending = b""
    while True:
        chunk = os.read(fd, MAX_CONTROL_LINE)
        if not chunk:
            if pending:
                yield pending.decode("utf-8", "replace")
            return
        *lines, pending = (pending + chunk).split(b"\n")
        for line in lines:
            yield line.decode("utf-8", "replace") if len(line) <= MAX_CONTROL_LINE else None
        if len(pending) > MAX_CONTROL_LINE:
            yield None
            pending = b""
            for chunk in iter(lambda: os.read(fd, MAX_CONTROL_LINE), b""):
                if b"\n" in chunk:
                    pending = chunk.split(b"\n", 1)[1]
                    break


def read_control(fd, loop, control):
    """Feeds the lines of fd (stdin) to control on the event loop, from a
    thread of its own.

    A blocking thread serves every kind of stdin (pipe, terminal, file). It is a
    daemon so that shutdown never waits for input, and EOF simply ends it: the
    service keeps running until it is signalled.
    """
    def pump():
        for line in _lines(fd):
            action = (control.run, line) if line is not None else (
                control.say, "error command too long")
            try:
                loop.call_soon_threadsafe(*action)
            except RuntimeError:
                return  # the loop has closed: the service is stopping

    threading.Thread(target=pump, name="control", daemon=True).start()
