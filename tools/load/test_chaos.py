"""A chaos soak: clients chat while the service drops connections, restarts
on its port, delays, drops or refuses receipts and stalls, at random. The
driver's accounting against the service's record must find no violation, and
every client must be back and chatting once the chaos is over."""

import random
import re

import run_load

CLIENTS = 12
MESSAGES_PER_S = 4  # per client


def test_chaos_soak(load_program, chaos_seconds, tmp_path):
    seed = random.randrange(2**31)
    options = ["--chaos-s", str(chaos_seconds), "--clients", str(CLIENTS),
               "--messages", str(MESSAGES_PER_S * chaos_seconds),
               # The chaos, the last back-off (at most 30 s) and a busy machine.
               "--timeout-s", str(chaos_seconds + 240)]
    outcome = run_load.run_chaos(load_program, options, tmp_path / "record.jsonl", seed)
    context = f"chaos seed {seed}:\n{outcome.output}"
    assert outcome.status == 0 and outcome.verdict == "verdict: ok", context
    injected = re.search(r"^chaos faults: injected=(\d+)", outcome.output, re.MULTILINE)
    assert injected and int(injected.group(1)) >= chaos_seconds // 10, context
    delivered = re.search(r" delivered=(\d+)", outcome.output)
    assert delivered and int(delivered.group(1)) >= CLIENTS, context
