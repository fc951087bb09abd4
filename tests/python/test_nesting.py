"""Nesting depth: every construct that nests is accepted up to a fixed depth
and refused one level deeper with the "call limit reached" syntax failure
(E101). The depths are limits the parser and the builder count, so both
outcomes are the same on the main thread and on a Python thread with a
256 KiB stack, from validate, validate_batch and parse_query alike. Operator
and property chains nest in the tree one level per link, up to the tree's
bound of 249,500 links."""

from __future__ import annotations

import pytest

from _graphwarden import Graphwarden, parse_query
from conftest import PERSON_KNOWS as SCHEMA
from conftest import on_small_stack

# name: (prefix, opening, innermost, closing, suffix, deepest accepted level)
SHAPES = {
    "COUNT": ("RETURN ", "COUNT { RETURN ", "1", " }", "", 165),
    "COLLECT": ("RETURN ", "COLLECT { RETURN ", "1", " }", "", 165),
    "EXISTS": ("MATCH (n) WHERE ", "EXISTS { (n {p: ", "true", "}) }", " RETURN n", 165),
    "CALL": ("", "CALL { ", "RETURN 1 AS x", " } RETURN x", "", 248),
    "list comprehension": ("RETURN ", "[x IN ", "[1]", " | x]", "", 263),
    "pattern comprehension": ("MATCH (a) RETURN ", "[(a)-->(b) WHERE ", "true", " | b]", "", 282),
    "quantifier": ("RETURN ", "all(x IN [1] WHERE ", "true", ")", "", 264),
    "reduce": ("RETURN ", "reduce(s = 0, x IN [1] | ", "s", ")", "", 282),
    "CASE": ("RETURN ", "CASE WHEN ", "true", " THEN 1 END", "", 283),
    "parentheses": ("RETURN ", "(", "1", ")", "", 284),
    "function call": ("RETURN ", "abs(", "1", ")", "", 284),
    "list": ("RETURN ", "[", "1", "]", "", 265),
    "map": ("RETURN ", "{a: ", "1", "}", "", 248),
    "FOREACH": ("MATCH (n) ", "FOREACH (x IN [1] | ", "SET n.a = 1", ")", "", 497),
    "shortestPath": ("MATCH (a) RETURN ", "shortestPath((a {p: ", "1", "})-->(b))", "", 165),
    "AND chain": ("RETURN ", "true AND ", "true", "", "", 249_500),
    "property chain": ("RETURN n", "", "", ".a", "", 249_500),
}


def nested(shape: str, levels: int) -> str:
    prefix, opening, inner, closing, suffix, _ = SHAPES[shape]
    return prefix + opening * levels + inner + closing * levels + suffix


def run_on(stack: str, fn):
    """Runs fn on the calling thread ("main") or on a thread with a 256 KiB
    stack ("256KiB") and returns its result."""
    return fn() if stack == "main" else on_small_stack(fn, 256 * 1024)


def outcomes(text: str):
    gw = Graphwarden(SCHEMA)
    result = gw.validate(text)
    batch = gw.validate_batch([text, "RETURN 1", text])
    return result, batch, parse_query(text), gw.validate("RETURN 1")


def assert_accepted(text: str, stack: str) -> None:
    result, batch, info, plain = run_on(stack, lambda: outcomes(text))
    assert [d for d in result.diagnostics if d.code == "E101"] == []
    assert info.is_valid, info.errors
    assert [r.to_json() for r in batch] == [result.to_json(), plain.to_json(), result.to_json()]


def assert_refused(text: str, stack: str) -> None:
    result, batch, info, plain = run_on(stack, lambda: outcomes(text))
    refused = [d for d in result.diagnostics if d.code == "E101"]
    assert len(refused) == 1
    assert result.errors[0].endswith("  = call limit reached")
    assert not info.is_valid
    assert info.errors[0].endswith("  = call limit reached")
    assert [r.to_json() for r in batch] == [result.to_json(), plain.to_json(), result.to_json()]


# Levels past the deepest accepted one: none, one, and far more.
@pytest.mark.parametrize("stack", ["main", "256KiB"])
@pytest.mark.parametrize("past", [0, 1, 6], ids=["deepest", "one_deeper", "far_deeper"])
@pytest.mark.parametrize("shape", list(SHAPES))
def test_nesting_boundary(shape, past, stack):
    deepest = SHAPES[shape][-1]
    # Far deeper: six times as deep, or 1,000 levels more when that is less.
    text = nested(shape, deepest + (past if past < 6 else min(5 * deepest, 1000)))
    if past:
        assert_refused(text, stack)
    else:
        assert_accepted(text, stack)


def nested_text(opening: str, inner: str, closing: str, levels: int) -> str:
    return opening * levels + inner + closing * levels


# Nesting that real queries and the openCypher TCK reach, and more.
REQUIRED = {
    "TCK 40 nested lists": "RETURN " + nested_text("[", "", "]", 40) + " AS literal",
    "TCK 20 nested maps": "RETURN "
    + "".join(f"{{a{i}: " for i in range(1, 20))
    + "{}"
    + "}" * 19
    + " AS literal",
    "40 nested maps": "RETURN " + nested_text("{a: ", "{}", "}", 40) + " AS literal",
    "100 parentheses": "RETURN " + nested_text("(", "1", ")", 100),
    "50 COUNT subqueries": "MATCH (n:Person) WHERE "
    + nested_text("COUNT { MATCH (n:Person) WHERE ", "true", " RETURN n } > 0", 50)
    + " RETURN n",
    "50 list comprehensions": "RETURN " + nested_text("[x IN ", "[1]", " WHERE x > 0 | x]", 50),
    "200 CASE expressions": "RETURN " + nested_text("CASE WHEN ", "true", " THEN 1 END", 200),
    "100,000-term + chain": "RETURN 1" + " + 1" * 99_999,
    "100,000 NOTs": "RETURN " + "NOT " * 100_000 + "true",
}


@pytest.mark.parametrize("stack", ["main", "256KiB"])
@pytest.mark.parametrize("name", list(REQUIRED))
def test_deep_queries_are_accepted(name, stack):
    assert_accepted(REQUIRED[name], stack)
