"""A host of ezu_chat.Client that records its events in either mode, and the
events and frames the tests expect."""

import ezu_chat

READY = '{"chatEncryption":"cloud","type":"ready"}'
HISTORY = '{"channelId":"lobby","messages":[],"type":"history"}'


def uuid(n):
    """A well-formed message id ending in n, so that ids sort by n."""
    return f"00000000-0000-0000-0000-{n:012d}"


def state(number):
    return ("state", f'{{"state":{number}}}')


def error(reason):
    return ("error", f'{{"error":"{reason}"}}')


def auth(token):
    return ("send", f'{{"gameToken":"{token}","type":"auth"}}')


def sent(n, text):
    return ("send", f'{{"channelId":"lobby","clientId":"{uuid(n)}","text":"{text}","type":"msg"}}')


def accepted(n):
    return f'{{"channelId":"lobby","clientId":"{uuid(n)}","type":"message-accepted"}}'


def unknown(n):
    return (
        "delivery-unknown",
        f'{{"clientId":"{uuid(n)}","error":"Delivery is unknown. Check chat before retrying."}}',
    )


def teardown(*pending):
    return [unknown(n) for n in pending] + [state(0), ("disconnected", "{}")]


class Host:
    """Records every event as a (name, payload) pair; in callback mode, react
    (when set) runs inside the handler after each event has been recorded."""

    def __init__(self, mode):
        self.mode = mode
        self.seen = []
        self.react = None
        self.client = ezu_chat.Client(self._on_event if mode == "callback" else None)

    def _on_event(self, event):
        self.seen.append(tuple(event))
        if self.react is not None:
            self.react(event)

    def take(self):
        """Every event raised since the last call, oldest first."""
        self.seen.extend(tuple(event) for event in self.client.events())
        taken, self.seen = self.seen, []
        return taken

    def join_lobby(self, now=0):
        """Brings the client to joined in "lobby" and drops the events of the way."""
        client = self.client
        assert client.connected("token", now)
        assert client.receive(READY)
        assert client.join("lobby", now)
        assert client.receive(HISTORY)
        assert client.state == ezu_chat.State.JOINED
        self.take()
