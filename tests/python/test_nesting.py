"""Nesting depth: every construct that nests is accepted up to a fixed depth
and refused one level deeper with the "call limit reached" syntax failure
(E101), and both outcomes come back on a Python thread with a 512 KiB stack,
from validate, validate_batch and parse_query alike."""

from __future__ import annotations

import threading

import pytest

from _graphwarden import Graphwarden, Schema, parse_query

SCHEMA = Schema({"Person": ["name"]}, {"KNOWS": ("Person", "Person", [])})

# name: (prefix, opening, innermost, closing, suffix, deepest accepted level)
SHAPES = {
    "COUNT": ("RETURN ", "COUNT { RETURN ", "1", " }", "", 10),
    "COLLECT": ("RETURN ", "COLLECT { RETURN ", "1", " }", "", 10),
    "EXISTS": ("MATCH (n) WHERE ", "EXISTS { (n {p: ", "true", "}) }", " RETURN n", 13),
    "CALL": ("", "CALL { ", "RETURN 1 AS x", " } RETURN x", "", 10),
    "list comprehension": ("RETURN ", "[x IN ", "[1]", " | x]", "", 10),
    "pattern comprehension": ("MATCH (a) RETURN ", "[(a)-->(b) WHERE ", "true", " | b]", "", 21),
    "quantifier": ("RETURN ", "all(x IN [1] WHERE ", "true", ")", "", 20),
    "reduce": ("RETURN ", "reduce(s = 0, x IN [1] | ", "s", ")", "", 20),
    "CASE": ("RETURN ", "CASE WHEN ", "true", " THEN 1 END", "", 21),
    "parentheses": ("RETURN ", "(", "1", ")", "", 84),
    "function call": ("RETURN ", "abs(", "1", ")", "", 21),
    "list": ("RETURN ", "[", "1", "]", "", 21),
    "map": ("RETURN ", "{a: ", "1", "}", "", 18),
    "FOREACH": ("MATCH (n) ", "FOREACH (x IN [1] | ", "SET n.a = 1", ")", "", 33),
    "shortestPath": ("MATCH (a) RETURN ", "shortestPath((a {p: ", "1", "})-->(b))", "", 13),
    "AND chain": ("RETURN ", "true AND ", "true", "", "", 497),
    "property chain": ("RETURN n", "", "", ".a", "", 497),
}


def nested(shape: str, levels: int) -> str:
    prefix, opening, inner, closing, suffix, _ = SHAPES[shape]
    return prefix + opening * levels + inner + closing * levels + suffix


def on_small_stack(fn):
    """Runs fn on a thread with a 512 KiB stack and returns its result."""
    out: list = []
    errors: list[BaseException] = []

    def run():
        try:
            out.append(fn())
        except BaseException as e:  # noqa: BLE001 - re-raised below
            errors.append(e)

    old = threading.stack_size(512 * 1024)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(old)
    if errors:
        raise errors[0]
    return out[0]


# Levels past the deepest accepted one; six times as deep used to exhaust
# the small stack while building a few of these shapes.
@pytest.mark.parametrize("past", [0, 1, 6], ids=["deepest", "one_deeper", "far_deeper"])
@pytest.mark.parametrize("shape", list(SHAPES))
def test_nesting_boundary_on_small_stack(shape, past):
    deepest = SHAPES[shape][-1]
    text = nested(shape, deepest + (past if past < 6 else 5 * deepest))
    gw = Graphwarden(SCHEMA)

    def run():
        result = gw.validate(text)
        batch = gw.validate_batch([text, "RETURN 1", text])
        return result, batch, parse_query(text)

    result, batch, info = on_small_stack(run)
    refused = [d for d in result.diagnostics if d.code == "E101"]
    if past:
        assert len(refused) == 1
        assert result.errors[0].endswith("  = call limit reached")
        assert not info.is_valid
        assert info.errors[0].endswith("  = call limit reached")
    else:
        assert refused == []
        assert info.is_valid, info.errors
    assert [r.to_json() for r in batch] == [result.to_json(), gw.validate("RETURN 1").to_json(),
                                            result.to_json()]
