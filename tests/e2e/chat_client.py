"""A running `ezu-chat --json`, whose output is read as one JSON object a line."""

import json
import time

from service_process import LINE_TIMEOUT_S, Lines, start_process, stop_process

# Deadlines of the library last this long in the tests (the default is 10 s);
# the ones that must expire get WAIT_MS_SHORT.
WAIT_MS = 5000
WAIT_MS_SHORT = 1000
BACKOFF_MIN_MS = 100
BACKOFF_MAX_MS = 1000


def event(name, /, **payload):
    """Matches the line of the library event name whose payload holds payload."""
    return lambda line: line.get("event") == name and all(
        line["payload"].get(key) == value for key, value in payload.items())


def notice(name, /, **members):
    """Matches the host notice name with the given members."""
    return lambda line: line.get("host") == name and all(
        line.get(key) == value for key, value in members.items())


class ChatClient:
    def __init__(self, program, *options, url=None, token=None, channel="lobby",
                 wait_ms=WAIT_MS, backoff_ms=(BACKOFF_MIN_MS, BACKOFF_MAX_MS)):
        command = [program, "--json", "--wait-ms", str(wait_ms),
                   "--backoff-min-ms", str(backoff_ms[0]), "--backoff-max-ms", str(backoff_ms[1])]
        for flag, value in (("--url", url), ("--token", token), ("--channel", channel)):
            if value is not None:
                command += [flag, value]
        self.process = start_process(command + list(options))
        self.lines = Lines(self.process.stdout)
        self.output = []  # (arrival time, parsed line), for checks over the whole run

    def next(self, timeout=LINE_TIMEOUT_S):
        text = self.lines.next(timeout)
        line = json.loads(text)
        assert isinstance(line, dict), text
        self.output.append((time.monotonic(), line))
        return line

    def expect(self, match, timeout=LINE_TIMEOUT_S):
        """The first line from now on that match accepts; the others are kept
        in output."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.next(deadline - time.monotonic())
            if match(line):
                return line

    def joined(self):
        """Waits for the channel's history: the client can chat from now on."""
        return self.expect(event("history"))["payload"]

    def say(self, text):
        """Types text and returns the clientId the client announces for it."""
        self.type(text)
        return self.expect(notice("sending", text=text))["clientId"]

    def type(self, line):
        self.process.stdin.write(line.encode("utf-8") + b"\n")
        self.process.stdin.flush()

    def quit(self):
        """Ends the session as a user would and returns the exit status."""
        self.type("/quit")
        self.expect(notice("exit"))
        return self.process.wait(LINE_TIMEOUT_S)

    def stop(self):
        return stop_process(self.process)
