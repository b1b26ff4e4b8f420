"""The load driver's end-to-end tests take the path of the program, and the
soak its length."""

import pytest


def pytest_addoption(parser):
    parser.addoption("--ezu-load", required=True, help="path of the ezu-load program")
    parser.addoption("--chaos-s", type=int, default=60, help="length of the chaos soak")


@pytest.fixture
def load_program(request):
    return request.config.getoption("--ezu-load")


@pytest.fixture
def chaos_seconds(request):
    return request.config.getoption("--chaos-s")
