#!/usr/bin/python3
"""Two players chat through the local chat service, each through a program
that runs the sample WebSocket host over the package's session (a native AOT
build, or a program built from the NuGet package). Ann's message must reach
Ben and be delivered to her; both then quit and their programs must end
cleanly.

  host_chat.py SERVICE COMMAND [ARGUMENT...]

COMMAND is started as COMMAND ARGUMENT... URL TOKEN CHANNEL.
"""

import json
import queue
import subprocess
import sys
import threading

WAIT_S = 60
TEXT = "gg ☃ from the host"


class Process:
    """A started program whose output lines a test waits for."""

    def __init__(self, name, command):
        self.name = name
        self.seen = []
        self.lines = queue.Queue()
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, encoding="utf-8")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def expect(self, prefix, contains=""):
        """The next line that starts with prefix and holds contains."""
        while True:
            try:
                line = self.lines.get(timeout=WAIT_S)
            except queue.Empty:
                line = None
            if line is None:
                self.stop()
                sys.exit(f"{self.name} printed no '{prefix}' line holding {contains!r}; seen:\n"
                         + "\n".join(self.seen))
            self.seen.append(line)
            if line.startswith(prefix) and contains in line:
                return line

    def type(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def finish(self):
        code = self.process.wait(timeout=WAIT_S)
        if code != 0:
            sys.exit(f"{self.name} exited with {code}; seen:\n" + "\n".join(self.seen))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def main():
    service_script, command = sys.argv[1], sys.argv[2:]
    service = Process("the service", [sys.executable, service_script, "--port", "0"])
    players = []
    try:
        url = service.expect("chat ").split(" ", 1)[1]
        ann = Process("Ann", command + [url, "Ann", "lobby"])
        players.append(ann)
        ann.expect("history ")
        ben = Process("Ben", command + [url, "Ben", "lobby"])
        players.append(ben)
        ben.expect("history ")
        ann.expect("enter ", '"Ben"')
        ann.type(TEXT)
        ann.expect("delivered ")
        message = json.loads(ben.expect("message ").split(" ", 1)[1])
        if (message.get("name"), message.get("text")) != ("Ann", TEXT):
            sys.exit(f"Ben received {message}")
        for player in (ben, ann):
            player.type("/quit")
            player.expect("closed ", '"reason":"closed"')
            player.finish()
        print("two players chatted: delivered and received")
    finally:
        for player in players:
            player.stop()
        service.stop()


if __name__ == "__main__":
    main()
