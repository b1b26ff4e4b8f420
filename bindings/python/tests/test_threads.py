"""One client used from two threads: a call waits for the one in progress on
the other thread, so the library never sees both at once."""

import threading

import pytest

from chat_host import READY, Host

# How long the first call lingers inside the handler, giving the second thread
# every chance to get in if nothing stops it.
LINGER = 1.0


@pytest.mark.parametrize(
    "second_call, got_in",
    [
        (lambda host: host.client.disconnected(), lambda host: ("disconnected", "{}") in host.seen),
        (lambda host: host.client.close(), lambda host: host.client.closed),
    ],
    ids=["disconnected", "close"],
)
def test_a_call_from_another_thread_waits_for_the_call_in_progress(second_call, got_in):
    host = Host("callback")
    inside = threading.Event()
    overlapped = []

    def linger(event):
        if event.name == "ready" and not inside.is_set():
            inside.set()
            second.start()
            second.join(LINGER)
            overlapped.append(got_in(host))

    host.react = linger
    second = threading.Thread(target=second_call, args=(host,))
    assert host.client.connected("token", 0)
    assert host.client.receive(READY)
    second.join(30)
    assert not second.is_alive()
    assert overlapped == [False]
    assert got_in(host)
    host.client.close()

