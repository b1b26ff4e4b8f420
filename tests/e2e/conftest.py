"""Fixtures of the end-to-end tests: the chat service and ezu-chat clients.

The service's test helpers live beside it, in tools/service/tests."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "service" / "tests"))

from service_process import certificate, start_service  # noqa: E402,F401  (fixtures)
from chat_client import ChatClient  # noqa: E402


def pytest_addoption(parser):
    parser.addoption("--ezu-chat", required=True, help="path of the ezu-chat program")


@pytest.fixture
def chat_program(request):
    return request.config.getoption("--ezu-chat")


@pytest.fixture
def start_chat(chat_program):
    """start_chat(*options, **settings) runs `ezu-chat --json` (stopped after
    the test); settings are those of ChatClient."""
    started = []

    def start(*options, **settings):
        client = ChatClient(chat_program, *options, **settings)
        started.append(client)
        return client

    yield start
    # A client told to stop ends its session and exits 0; under the sanitizers
    # anything else is how a leak or an error shows.
    statuses = [client.stop() for client in started]
    assert all(status == 0 for status in statuses), f"exit statuses {statuses}"
