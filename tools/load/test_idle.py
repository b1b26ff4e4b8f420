"""The idle mode: sessions of the session library join and hold over ws://
and wss://, and the driver prints its memory figures."""

import pytest

import run_load

SESSIONS = 20


@pytest.mark.parametrize("tls", [False, True], ids=["ws", "wss"])
def test_idle_sessions_join_and_are_measured(load_program, tls):
    outcome = run_load.run_idle(
        load_program, ["--idle", str(SESSIONS), "--threads", "2", "--timeout-s", "120"], tls)
    assert outcome.status == 0 and outcome.verdict == "verdict: ok", outcome.output
    figures = outcome.figures
    assert figures is not None, outcome.output
    assert (figures["idle_sessions"], figures["joined"]) == (str(SESSIONS), str(SESSIONS))
    # The sessions cost memory, which the figure must show.
    assert int(figures["rss_joined_kb"]) > int(figures["rss_before_kb"]) > 0, outcome.output
    assert int(figures["bytes_per_session"]) > 0, outcome.output


def test_idle_run_reports_sessions_that_cannot_join(load_program):
    # Nobody listens on port 1: every session keeps reconnecting.
    outcome = run_load.IdleOutcome(*_run_without_service(load_program))
    assert outcome.status == 1, outcome.output
    assert "timed out after 2 s with 0 of 3 sessions joined" in outcome.verdict, outcome.output


def _run_without_service(program):
    driver = run_load.start_process([program, "--url", "ws://127.0.0.1:1/", "--idle", "3",
                                     "--timeout-s", "2"])
    driver.stdin.close()
    output = driver.stdout.read().decode("utf-8", "replace")
    driver.stdout.close()
    return driver.wait(), output
