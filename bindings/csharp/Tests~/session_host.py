#!/usr/bin/python3
"""The console session host (Samples~/SessionHost) against the local chat
service: a message delivered ends it with 0 after the session closed, a
message refused ends it with 1, and a URL that is no chat URL with a non-zero
code, each with a message on standard error.

  session_host.py [--half-open] SERVICE COMMAND [ARGUMENT...]

COMMAND is started as COMMAND ARGUMENT... URL CHANNEL TEXT, with the token in
EZU_CHAT_TOKEN. With --half-open (a host whose session pings with a deadline:
the net9.0 build), its first connection also goes silent once ready, as a
half-open one does, and the host, with its default settings, must give it up
as dead and deliver on the next: about DeadAfterMs (30 s) more.
"""

import os
import queue
import subprocess
import sys
import threading
import time

WAIT_S = 60
# The default DeadAfterMs, a join's timeout and retries included, with room to spare.
HALF_OPEN_WAIT_S = 90
TEXT = "gg ☃ from the session host"


class Lines:
    """The lines a program prints, read on a thread of their own so that a wait for one is bounded."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.queue.put(line.rstrip("\n"))
        self.queue.put(None)

    def next(self, timeout=WAIT_S):
        """The next line; None once the program has closed its output."""
        return self.queue.get(timeout=timeout)


class Service:
    """The local chat service on a free loopback port, driven through its stdin."""

    def __init__(self, script):
        self.process = subprocess.Popen([sys.executable, script, "--port", "0"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, encoding="utf-8")
        self.lines = Lines(self.process.stdout)
        self.url = self.next_line("chat ").split(" ", 1)[1]
        self.next_line("pairing ")

    def next_line(self, prefix):
        line = self.lines.next()
        if line is None or not line.startswith(prefix):
            sys.exit(f"the service printed {line!r}, not a line starting with {prefix!r}")
        return line

    def control(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        self.next_line("ok " + command)

    def stop(self):
        self.process.kill()
        self.process.wait()


ENVIRONMENT = dict(os.environ, EZU_CHAT_TOKEN="Rin")


def run(command, url):
    done = subprocess.run(command + [url, "lobby", TEXT], env=ENVIRONMENT, capture_output=True, text=True,
                          encoding="utf-8", timeout=WAIT_S)
    return done.returncode, done.stdout.splitlines(), done.stderr


def run_half_open(command, service):
    """The host's run whose first connection the service leaves half-open once it is ready:
    the connection's silence is settled when the service sends "ready", so once the host has
    printed it, the switch goes off for the connections after it."""
    service.control("set half-open-after 1")
    host = subprocess.Popen(command + [service.url, "lobby", TEXT], env=ENVIRONMENT, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, encoding="utf-8")
    lines, out, silenced = Lines(host.stdout), [], True
    deadline = time.monotonic() + HALF_OPEN_WAIT_S
    try:
        while (line := lines.next(max(0, deadline - time.monotonic()))) is not None:
            out.append(line)
            if silenced and line.startswith("ready "):
                service.control("set half-open-after 0")
                silenced = False
        host.wait(timeout=WAIT_S)
    except (queue.Empty, subprocess.TimeoutExpired):
        out.append(f"(no end within {HALF_OPEN_WAIT_S} s)")
    finally:
        if host.poll() is None:
            host.kill()
            host.wait()
    return host.returncode, out, host.stderr.read()


def check(case, ok, code, out, err):
    if not ok:
        sys.exit(f"{case}: exit code {code}, stderr {err!r}, output:\n" + "\n".join(out))
    print(f"ok     {case}")


def delivered_then_closed(code, out):
    return (code == 0 and any(line.startswith("delivered ") for line in out)
            and out[-1].startswith("closed ") and '"reason":"closed"' in out[-1])


def main():
    half_open = sys.argv[1:2] == ["--half-open"]
    arguments = sys.argv[2:] if half_open else sys.argv[1:]
    service_script, command = arguments[0], arguments[1:]
    service = Service(service_script)
    try:
        code, out, err = run(command, service.url)
        check("delivered, then closed", delivered_then_closed(code, out), code, out, err)
        if half_open:
            code, out, err = run_half_open(command, service)
            dead = [line for line in out if line.startswith("reconnecting ") and '"reason":"dead"' in line]
            check("a half-open first connection given up as dead, delivered on the next",
                  delivered_then_closed(code, out) and len(dead) == 1, code, out, err)
        service.control("set reject-all on")
        code, out, err = run(command, service.url)
        check("rejected", code == 1 and "rejected" in err and out[-1].startswith("closed "), code, out, err)
        for url in ("http://127.0.0.1:1/", "no url"):
            code, out, err = run(command, url)
            check(f"bad URL {url!r}", code not in (0, None) and err.strip() != "" and out == [], code, out, err)
    finally:
        service.stop()


if __name__ == "__main__":
    main()
