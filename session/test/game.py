"""A running session_driver: a scripted game on one session, whose output is
read as one JSON object a line."""

import json
import subprocess
import time

from service_process import LINE_TIMEOUT_S, Lines, start_process, stop_process

# Short timings, so that what must expire does so within a test.
FAST = {"backoff_min_ms": 100, "backoff_max_ms": 1000, "library_wait_ms": 5000}


def event(name, /, **payload):
    """Matches the line of the event name whose payload holds payload."""
    return lambda line: line.get("event") == name and all(
        line["payload"].get(key) == value for key, value in payload.items())


class Game:
    def __init__(self, program, url, token=None, channel="lobby", start=True, threads=None,
                 environment=None, **options):
        """program: the driver's command line; threads: run on a shared network
        of that many threads; environment: the driver's, instead of the test's."""
        self.process = start_process(program + [url] + ([str(threads)] if threads else []),
                                     env=environment)
        self.lines = Lines(self.process.stdout)
        self.output = []  # (arrival time, parsed line)
        self.token = token
        first = self.next()
        self.created = "created" in first
        if not self.created:
            self.error = first["error"]
            return
        for name, value in {**FAST, **options}.items():
            assert self.command(f"option {name} {value}")["value"] == 1, name
        if token is not None:
            assert self.command(f"option token {token}")["value"] == 1
        if channel is not None:
            self.command(f"join {channel}")
        if start:
            assert self.command("start")["value"] == 1

    def next(self, timeout=LINE_TIMEOUT_S):
        text = self.lines.next(timeout)
        line = json.loads(text)
        self.output.append((time.monotonic(), line))
        return line

    def expect(self, match, timeout=LINE_TIMEOUT_S):
        """The first line from now on that match accepts."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.next(deadline - time.monotonic())
            if match(line):
                return line

    def command(self, line):
        """Sends one command and returns its result line."""
        self.process.stdin.write(line.encode("utf-8") + b"\n")
        self.process.stdin.flush()
        word = line.split(" ", 1)[0]
        return self.expect(lambda out: out.get("result") == word)

    def joined(self):
        return self.expect(event("history"))["payload"]

    def say(self, text):
        """Sends text and returns its message id; the session must accept it."""
        sent = self.command(f"send {text}")
        assert sent["value"] == 1, sent
        return sent["id"]

    def delivered(self, ids):
        """Waits for the receipt of every id, in whatever order they come."""
        pending = set(ids) - {line["payload"].get("clientId") for _, line in self.output
                              if line.get("event") == "delivered"}
        while pending:
            line = self.expect(event("delivered"))
            pending.discard(line["payload"]["clientId"])

    def events(self):
        return [line for _, line in self.output if "event" in line]

    def quit(self):
        if self.process.poll() is None and self.created:
            try:
                self.process.stdin.write(b"quit\n")
                self.process.stdin.flush()
                return self.process.wait(LINE_TIMEOUT_S)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                pass
        return stop_process(self.process) if self.created else 0
