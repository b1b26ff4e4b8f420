"""The load driver's end-to-end test takes the path of the program."""

import pytest


def pytest_addoption(parser):
    parser.addoption("--ezu-load", required=True, help="path of the ezu-load program")


@pytest.fixture
def load_program(request):
    return request.config.getoption("--ezu-load")
