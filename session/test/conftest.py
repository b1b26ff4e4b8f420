"""Fixtures of the session's end-to-end tests: the local chat service and
scripted games (session_driver) or the example host, on loopback.

The service's test helpers live beside it, in tools/service/tests."""

import shlex
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "service" / "tests"))

from service_process import certificate, start_service  # noqa: E402,F401  (fixtures)
from game import Game  # noqa: E402


def pytest_addoption(parser):
    parser.addoption("--driver", help="path of the session_driver program")
    parser.addoption("--session-host", help="path of the session_host example")
    parser.addoption("--platform", default="linux", choices=["linux", "windows"],
                     help="the platform the session library was built for: what its TLS "
                          "refusals say differs")
    parser.addoption("--emulator", default="",
                     help="the command that runs programs built for another machine "
                          "(qemu-user for a cross build), empty for native ones")


def command(request, option):
    """The command line that runs the program given as option, through the
    emulator when there is one."""
    return shlex.split(request.config.getoption("--emulator")) + [request.config.getoption(option)]


@pytest.fixture
def platform(request):
    return request.config.getoption("--platform")


@pytest.fixture
def session_host(request):
    return command(request, "--session-host")


@pytest.fixture
def start_game(request):
    """start_game(url, token=..., **options) runs a scripted game on a session
    to url with those options set (stopped after the test)."""
    program = command(request, "--driver")
    started = []

    def start(url, **settings):
        game = Game(program, url, **settings)
        started.append(game)
        return game

    yield start
    # A game that quits destroys its session and exits 0; under the
    # sanitizers anything else is how a leak or an error shows.
    statuses = [game.quit() for game in started]
    assert all(status == 0 for status in statuses), f"exit statuses {statuses}"
