"""Bounded load runs through the local chat service: healthy runs pass, and a
service that loses, refuses or stalls makes the driver fail and say why."""

import pytest

import run_load

BOUNDED = {"--clients": "8", "--messages": "25", "--timeout-s": "120"}

# name, service options, driver options beyond BOUNDED (None for a flag), exit
# status, part of the verdict, counts of the summary line
CASES = [
    ("callback", (), {}, 0, "verdict: ok", {}),
    ("queue-two-threads-full-window", (),
     {"--queue": None, "--threads": "2", "--window": "32", "--messages": "40"}, 0, "verdict: ok",
     {"sent": 320, "received": 2240}),
    ("rejected", ("--reject-all",), {}, 1, "rejected: 200",
     {"delivered": 0, "expected": 0, "received": 0, "lost": 0}),
    # The service relays each message but never confirms it.
    ("receipts-dropped", ("--drop-receipts",), {"--wait-ms": "1000"}, 1,
     "delivery-unknown: 200", {"delivered": 0, "received": 1400, "outcomes_missing": 0}),
    ("connections-dropped", ("--close-after", "100"), {}, 1, "connections lost: ", {}),
    # Every copy is refused by the receivers' library: those "error" events
    # are no refused sends, whenever they are handed out.
    ("copies-refused-queue", ("--encrypted-messages",), {"--queue": None}, 1, "copies lost: 1400",
     {"sent": 200, "refused": 0, "delivered": 200, "received": 0}),
    ("service-stalled", ("--stall",), {"--timeout-s": "3"}, 1,
     "timed out after 3 s with 0 of 8 clients joined", {"sent": 0}),
]


@pytest.mark.parametrize("service_options, driver_options, status, verdict, counts",
                         [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_load_run(load_program, service_options, driver_options, status, verdict, counts):
    options = [item for name, value in {**BOUNDED, **driver_options}.items()
               for item in (name, value) if item is not None]
    outcome = run_load.run(load_program, options, service_options)
    assert outcome.contradictions() == [], outcome.output
    assert outcome.status == status, outcome.output
    assert verdict in outcome.verdict, outcome.output
    assert {key: outcome.count(key) for key in counts} == counts, outcome.output
