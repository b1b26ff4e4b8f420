import pytest

from chat_host import Host


@pytest.fixture(params=["callback", "queue"])
def host(request):
    """A recorded client in each delivery mode."""
    recorded = Host(request.param)
    yield recorded
    recorded.client.close()


@pytest.fixture
def called():
    """A recorded client in callback mode."""
    recorded = Host("callback")
    yield recorded
    recorded.client.close()
