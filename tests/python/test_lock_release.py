"""Long calls on large inputs do their work without the interpreter lock, so
other Python threads run meanwhile."""

from __future__ import annotations

import sys
import threading

import pytest

from _graphwarden import Graphwarden, Schema, parse_query

SCHEMA = Schema({"Person": ["name"]}, {})
BIG_SCHEMA = Schema({f"Label{i}": ["name"] for i in range(5_000)}, {})
LARGE = "MATCH (n:Person) RETURN n.name UNION " * 40_000 + "RETURN 1 AS name"
MISSPELT = "MATCH " + ", ".join(f"(:Lbael{i})" for i in range(1_500)) + " RETURN 1"

CALLS = {
    "validate_large_text": lambda: Graphwarden(SCHEMA).validate(LARGE),
    "parse_query_large_text": lambda: parse_query(LARGE),
    # A text of 20 KiB, but thousands of suggestions against a large schema.
    "validate_many_suggestions": lambda: Graphwarden(BIG_SCHEMA).validate(MISSPELT),
}


@pytest.mark.threads
@pytest.mark.parametrize("call", list(CALLS))
def test_other_threads_run_during_a_long_call(call):
    fn = CALLS[call]
    fn()  # warm up (the pool, the caches)
    ticks = [0]
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks[0] += 1
            stop.wait(0.0005)  # gives the lock back between ticks

    old = sys.getswitchinterval()
    # No forced switch within the call: the ticker runs only when the call
    # gives the lock up itself.
    sys.setswitchinterval(30)
    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        stop.wait(0.01)
        before = ticks[0]
        fn()
        during = ticks[0] - before
    finally:
        stop.set()
        ticker.join()
        sys.setswitchinterval(old)
    assert during > 0
