"""Processes under test: the chat service and anything else that prints lines.

Shared by the service's own tests and the end-to-end tests. Every wait has a
deadline, and everything started is stopped again, also when a test fails.
"""

import ctypes
import os
import queue
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
from pathlib import Path

import pytest

SERVICE_SCRIPT = Path(__file__).resolve().parents[1] / "ezu_service.py"
# Generous: sanitizer builds and a busy machine slow everything down.
LINE_TIMEOUT_S = 30
STOP_TIMEOUT_S = 10


def _die_with_parent():
    """Runs in the child before exec: the kernel kills it when the test process
    dies, so that nothing outlives a test run that was itself killed."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def start_process(command, **options):
    """Starts command with pipes for stdin and stdout; stderr is the test's."""
    return subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            preexec_fn=_die_with_parent, **options)


class Lines:
    """The lines a stream yields, read on a thread so that waits have deadlines."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        self.seen = []
        self.ended = False
        threading.Thread(target=self._pump, args=(stream,), daemon=True).start()

    def _pump(self, stream):
        for raw in stream:
            self.queue.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self.queue.put(None)

    def next(self, timeout=LINE_TIMEOUT_S):
        if self.ended:
            raise AssertionError(f"output has ended; last lines: {self.seen[-20:]}")
        try:
            line = self.queue.get(timeout=max(timeout, 0))
        except queue.Empty:
            raise AssertionError(
                f"no line within {timeout:.1f} s; last lines: {self.seen[-20:]}") from None
        if line is None:
            self.ended = True
            raise AssertionError(f"output ended; last lines: {self.seen[-20:]}")
        self.seen.append(line)
        return line

    def until(self, predicate, timeout=LINE_TIMEOUT_S):
        """The first line for which predicate holds, skipping the others."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.next(deadline - time.monotonic())
            if predicate(line):
                return line

    def rest(self, timeout=LINE_TIMEOUT_S):
        """Every line still to come, once the stream has ended."""
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            try:
                lines.append(self.next(deadline - time.monotonic()))
            except AssertionError:
                if self.ended:
                    return lines
                raise


def stop_process(process, signum=signal.SIGTERM):
    """Stops process (politely first) and returns its exit status."""
    if process.poll() is None:
        process.send_signal(signum)
        try:
            process.wait(STOP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for stream in (process.stdin, process.stdout):
        if stream is not None and not stream.closed:
            try:
                stream.close()
            except BrokenPipeError:
                pass
    return process.returncode


class Service:
    """The chat service, started on free ports unless told otherwise."""

    def __init__(self, *options):
        self.options = options
        self.process = start_process([sys.executable, str(SERVICE_SCRIPT), *options],
                                     env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        self.lines = Lines(self.process.stdout)
        try:
            self.chat_url = self._announced("chat")
            self.pairing_url = self._announced("pairing")
        except BaseException:
            self.stop()
            raise

    def _announced(self, what):
        line = self.lines.next()
        label, _, address = line.partition(" ")
        assert label == what, f"expected the {what} address, got {line!r}"
        return address

    @property
    def chat_port(self):
        return urllib.parse.urlsplit(self.chat_url).port

    @property
    def pairing_port(self):
        return urllib.parse.urlsplit(self.pairing_url).port

    def command(self, line):
        """Sends one control line and returns the service's answer to it."""
        self.process.stdin.write(line.encode("utf-8") + b"\n")
        self.process.stdin.flush()
        return self.lines.next()

    def control(self, line):
        answer = self.command(line)
        assert answer == f"ok {line}", answer

    def stop(self, signum=signal.SIGTERM):
        return stop_process(self.process, signum)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()

    def kill(self):
        return self.stop(signal.SIGKILL)


@pytest.fixture
def start_service():
    """start_service(*options) runs a service that is stopped after the test."""
    started = []

    def start(*options):
        service = Service(*options)
        started.append(service)
        return service

    yield start
    for service in started:
        service.stop()


def make_certificate(directory, name="localhost", alt_names="IP:127.0.0.1,DNS:localhost"):
    """A self-signed RSA certificate, by default for 127.0.0.1 and
    localhost: (cert, key), named after name. RSA, because the Windows
    session's tests check it with Wine's crypt32, which refuses a valid
    P-256 signature now and then."""
    cert, key = Path(directory) / f"{name}.pem", Path(directory) / f"{name}-key.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048",
         "-nodes", "-subj", f"/CN={name}",
         "-addext", f"subjectAltName={alt_names}", "-days", "1",
         "-keyout", str(key), "-out", str(cert)],
        check=True, capture_output=True, timeout=LINE_TIMEOUT_S)
    return cert, key


@pytest.fixture
def certificate(tmp_path):
    return make_certificate(tmp_path)
