"""proxy=system on Windows: the proxy that the current user's settings
(Internet Options) give each request, under Wine.

Every test's games run in a Wine prefix of their own, a copy of the stage's
whose user settings the test writes before Wine starts in it: the settings
reach no other test, however the stage runs them, and the copy's Wine server
is stopped and the copy removed after the test. Detecting the settings
(WPAD, which would look names up on the network) stays off in every one."""

import os
import shutil
import struct
import subprocess
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

from connect_proxy import ConnectProxy
from game import event

# The flags of the settings as Windows keeps them.
DIRECT, BY_HAND, SCRIPT = 0x1, 0x2, 0x4
SETTINGS_KEY = r"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections"


def connection_settings(flags, proxy="", bypass="", script=""):
    """The DefaultConnectionSettings value: a version, a counter and the flags,
    then the proxy, the bypass list and the script's URL, each after its
    length; detection is on only with its flag (0x8), never set here."""
    value = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, bypass, script):
        value += struct.pack("<I", len(text)) + text.encode()
    return value + bytes(32)


@pytest.fixture
def user_settings(start_game):
    """user_settings(value) makes the copy of the Wine prefix, its user with
    those connection settings, and returns start_game for games with
    proxy=system that run in it."""
    shared = Path(os.environ["WINEPREFIX"])
    own = Path(tempfile.mkdtemp(prefix="wineprefix-proxy-", dir=shared.parent))
    environment = {**os.environ, "WINEPREFIX": str(own)}
    games = []

    def make(value):
        subprocess.run(["cp", "-a", "--reflink=auto", f"{shared}/.", str(own)], check=True)
        hex_bytes = ",".join(f"{byte:02x}" for byte in value)
        with open(own / "user.reg", "a", encoding="ascii") as registry:
            registry.write(f"\n[{SETTINGS_KEY}] 0\n"
                           f'"DefaultConnectionSettings"=hex:{hex_bytes}\n')

        def start(url, **options):
            games.append(start_game(url, environment=environment, proxy="system", **options))
            return games[-1]
        return start

    yield make
    # The games quit before their Wine server stops; start_game's fixture,
    # set up first, still checks how they exited.
    for game in games:
        game.quit()
    subprocess.run(["wineserver", "--kill"], env=environment, check=False)
    shutil.rmtree(own)


@pytest.fixture
def proxy():
    proxy = ConnectProxy()
    yield proxy
    proxy.close()


class ScriptServer:
    """Serves a proxy auto-config script on loopback, or 404 without one."""

    def __init__(self, script):
        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802 (the name http.server calls)
                body = (script or "").encode()
                self.send_response(200 if script else 404)
                self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/proxy.pac"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def every_request(service):
    # The pairing request and the exchange, then the chat connection.
    pairing = f"127.0.0.1:{service.pairing_port}"
    return [pairing, pairing, f"127.0.0.1:{service.chat_port}"]


def proxy_script(choice):
    """An auto-config script whose answer for url is the JavaScript choice."""
    return f"function FindProxyForURL(url, host) {{ return {choice}; }}"


# Each case: the user's settings for the proxy's port and the script's URL;
# the script for the proxy's port and the service, if any; what the proxy
# carries.
CASES = {
    "by_hand": (lambda port, _: connection_settings(DIRECT | BY_HAND, f"127.0.0.1:{port}",
                                                    "<local>"),
                None, every_request),
    "bypassed": (lambda port, _: connection_settings(DIRECT | BY_HAND, f"127.0.0.1:{port}",
                                                     "127.0.0.1"),
                 None, lambda _: []),
    "no_proxy": (lambda *_: connection_settings(DIRECT), None, lambda _: []),
    "script": (lambda _, script: connection_settings(DIRECT | SCRIPT, script=script),
               lambda port, _: proxy_script(f'"PROXY 127.0.0.1:{port}"'), every_request),
    # Asked for each URL: the script sends the pairing service's requests
    # through the proxy and the chat connection straight.
    "script_by_url": (lambda _, script: connection_settings(DIRECT | SCRIPT, script=script),
                      lambda port, service: proxy_script(
                          f'url.indexOf(":{service.pairing_port}/") >= 0 ? '
                          f'"PROXY 127.0.0.1:{port}" : "DIRECT"'),
                      lambda service: every_request(service)[:2]),
}


@pytest.mark.parametrize("settings, script, expected", CASES.values(), ids=CASES.keys())
def test_the_users_settings_choose_the_proxy_of_each_request(start_service, user_settings, proxy,
                                                             settings, script, expected):
    service = start_service()
    server = ScriptServer(script and script(proxy.port, service))
    try:
        start = user_settings(settings(proxy.port, server.url))
        rin = start(service.chat_url, start=False)
        assert rin.command(f"pair {service.pairing_url} Rin")["value"] == 1
        rin.expect(event("paired"))
        assert rin.command("start")["value"] == 1
        rin.joined()
        sent = rin.say("hello")
        rin.expect(event("delivered", clientId=sent))
        assert proxy.tunnels == expected(service)
    finally:
        server.close()


def test_a_script_that_cannot_be_had_is_reported(start_service, user_settings):
    script = ScriptServer(None)
    try:
        start = user_settings(connection_settings(DIRECT | SCRIPT, script=script.url))
        service = start_service()
        rin = start(service.chat_url, token="Rin")
        reconnecting = rin.expect(event("reconnecting"))["payload"]
        assert reconnecting["reason"] == "unreachable", reconnecting
        assert reconnecting["message"] == (
            f"the system's proxy settings: the auto-config script {script.url} gave no "
            "proxy: the script could not be downloaded (12167)"), reconnecting
    finally:
        script.close()
