#!/usr/bin/python3
"""The console session host (Samples~/SessionHost) against the local chat
service: a message delivered ends it with 0 after the session closed, a
message refused ends it with 1, and a URL that is no chat URL with a non-zero
code, each with a message on standard error.

  session_host.py SERVICE COMMAND [ARGUMENT...]

COMMAND is started as COMMAND ARGUMENT... URL CHANNEL TEXT, with the token in
EZU_CHAT_TOKEN.
"""

import os
import queue
import subprocess
import sys
import threading

WAIT_S = 60
TEXT = "gg ☃ from the session host"


class Service:
    """The local chat service on a free loopback port, driven through its stdin."""

    def __init__(self, script):
        self.lines = queue.Queue()
        self.process = subprocess.Popen([sys.executable, script, "--port", "0"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, encoding="utf-8")
        threading.Thread(target=self._read, daemon=True).start()
        self.url = self.next_line("chat ").split(" ", 1)[1]
        self.next_line("pairing ")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_line(self, prefix):
        line = self.lines.get(timeout=WAIT_S)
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


def run(command, url):
    environment = dict(os.environ, EZU_CHAT_TOKEN="Rin")
    done = subprocess.run(command + [url, "lobby", TEXT], env=environment, capture_output=True, text=True,
                          encoding="utf-8", timeout=WAIT_S)
    return done.returncode, done.stdout.splitlines(), done.stderr


def check(case, ok, code, out, err):
    if not ok:
        sys.exit(f"{case}: exit code {code}, stderr {err!r}, output:\n" + "\n".join(out))
    print(f"ok     {case}")


def main():
    service_script, command = sys.argv[1], sys.argv[2:]
    service = Service(service_script)
    try:
        code, out, err = run(command, service.url)
        check("delivered, then closed", code == 0 and any(line.startswith("delivered ") for line in out)
              and out[-1].startswith("closed ") and '"reason":"closed"' in out[-1], code, out, err)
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
