#!/usr/bin/python3
"""Runs ezu-load against a chat service of its own, on loopback.

usage: run_load.py EZU_LOAD [--tls] [ezu-load options...]

Starts tools/service/ezu_service.py on free ports, runs EZU_LOAD with --url
and --service-pid added to the options given, passes its output on, and stops
the service. Exits with the driver's status, or 1 when its summary line does
not bear out its verdict. Both processes get the hard limit of open
descriptors as their soft limit.

With --idle N among the options, the service takes N connections and more;
with --tls as well, it serves wss:// with a certificate made for the run,
which the driver is given with --ca.

With --chaos-s S among the options, the service injects faults for S seconds
(from a random seed, printed) and writes its record to a file of its own,
which the driver is given with --record.
"""

import random
import resource
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "service" / "tests"))

from service_process import Service, make_certificate, start_process  # noqa: E402


class Outcome:
    """A finished run: the driver's exit status, its output and summary."""

    def __init__(self, status, output):
        self.status = status
        self.output = output
        self.lines = output.splitlines()
        self.summary = next(
            (dict(pair.split("=", 1) for pair in line.split())
             for line in self.lines if line.startswith("clients=")), None)
        self.verdict = next((line for line in self.lines if line.startswith("verdict: ")), None)

    def count(self, key):
        return int(self.summary[key])

    def contradictions(self):
        """What the summary says against the exit status."""
        if self.summary is None or self.verdict is None:
            return ["no summary line and verdict"]
        if (self.status == 0) != (self.verdict == "verdict: ok"):
            return [f"exit status {self.status} with {self.verdict!r}"]
        if self.status != 0:
            return []
        messages = self.count("messages")
        copies = (self.count("clients") - 1) * messages
        wanted = {"sent": messages, "delivered": messages, "expected": copies,
                  "received": copies, "lost": 0, "duplicated": 0, "out_of_order": 0}
        return [f"{key}={self.count(key)} where {value} was due"
                for key, value in wanted.items() if self.count(key) != value]


class IdleOutcome:
    """A finished idle run: the driver's exit status, output and figures."""

    def __init__(self, status, output):
        self.status = status
        self.output = output
        self.lines = output.splitlines()
        self.figures = next(
            (dict(pair.split("=", 1) for pair in line.split())
             for line in self.lines if line.startswith("idle_sessions=")), None)
        self.verdict = next((line for line in self.lines if line.startswith("verdict: ")), None)


def raise_descriptor_limit():
    """Each connection is a descriptor in the driver and one in the service,
    which inherit this process's limit."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def run_idle(program, driver_options, tls=False):
    """Runs the driver's idle mode against a fresh service that takes as many
    connections, over wss:// with a certificate of its own when tls is set;
    returns the IdleOutcome."""
    raise_descriptor_limit()
    sessions = int(driver_options[driver_options.index("--idle") + 1])
    service_options = ["--max-connections", str(sessions + 100)]
    with tempfile.TemporaryDirectory() as directory:
        if tls:
            cert, key = make_certificate(directory)
            service_options += ["--cert", str(cert), "--key", str(key)]
            driver_options = [*driver_options, "--ca", str(cert)]
        outcome = run(program, driver_options, service_options)
    return IdleOutcome(outcome.status, outcome.output)


def run(program, driver_options, service_options=()):
    """Runs the driver against a fresh service and returns its Outcome."""
    with Service(*service_options) as service:
        driver = start_process([program, "--url", service.chat_url,
                                "--service-pid", str(service.process.pid), *driver_options])
        driver.stdin.close()
        output = driver.stdout.read().decode("utf-8", "replace")
        driver.stdout.close()
        return Outcome(driver.wait(), output)


def run_chaos(program, driver_options, record, seed):
    """Runs the driver in its chaos mode against a fresh service whose chaos
    lasts as long as the driver's --chaos-s says; returns the Outcome. The
    service starts first, so its chaos is over before the driver's ends."""
    seconds = driver_options[driver_options.index("--chaos-s") + 1]
    return run(program, [*driver_options, "--record", str(record)],
               ("--chaos-s", seconds, "--chaos-seed", str(seed), "--record", str(record)))


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    started = time.monotonic()
    if "--idle" in argv:
        options = [option for option in argv[2:] if option != "--tls"]
        outcome = run_idle(argv[1], options, tls="--tls" in argv)
        print(outcome.output, end="")
        print(f"run_load: {time.monotonic() - started:.1f} s with the service's start and stop")
        return outcome.status if outcome.figures else 1
    raise_descriptor_limit()
    if "--chaos-s" in argv:
        seed = random.randrange(2**31)
        print(f"run_load: chaos seed {seed}", flush=True)
        with tempfile.TemporaryDirectory() as directory:
            outcome = run_chaos(argv[1], argv[2:], Path(directory) / "record.jsonl", seed)
    else:
        outcome = run(argv[1], argv[2:])
    print(outcome.output, end="")
    print(f"run_load: {time.monotonic() - started:.1f} s with the service's start and stop")
    if "--chaos-s" in argv:
        return outcome.status
    wrong = outcome.contradictions()
    for line in wrong:
        print(f"run_load: {line}", file=sys.stderr)
    return 1 if wrong else outcome.status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
