"""Repairs: what fixed_query changes, and which suggestions are safe to
apply without a person looking."""

import pytest

from _graphwarden import Graphwarden, Schema

NODES = {
    "Person": ["name", "age"],
    "Movie": ["title", "size", "tagline"],
    "Organization": ["name"],
}
RELS = {"ACTED_IN": ("Person", "Movie", ["roles"]), "HAS_INVESTOR": ("Organization", "Person", [])}


@pytest.fixture(scope="module")
def gw():
    return Graphwarden(Schema(NODES, RELS))


@pytest.mark.parametrize(
    ("query", "fixed"),
    [
        # Neither a longer name that starts with the misspelling...
        ("MATCH (p:Person) RETURN p.nam, p.name", "MATCH (p:Person) RETURN p.name, p.name"),
        ("MATCH (p:Person) WHERE p.name = 'x' RETURN p.nam",
         "MATCH (p:Person) WHERE p.name = 'x' RETURN p.name"),
        # ...nor string literals nor comments change.
        ("MATCH (a:Persn) WHERE a.name = 'Persn:Persn' RETURN a // :Persn",
         "MATCH (a:Person) WHERE a.name = 'Persn:Persn' RETURN a // :Persn"),
        ("MATCH (a:Persn) /* :Persn */ RETURN a", "MATCH (a:Person) /* :Persn */ RETURN a"),
        # Two findings on the same misspelling fix both places.
        ("MATCH (a:Person) WHERE a.nme = 'x' RETURN a.nme",
         "MATCH (a:Person) WHERE a.name = 'x' RETURN a.name"),
        # One occurrence reported twice with the same repair: repaired once.
        ("MATCH (a:Person:Organization) RETURN a.nam",
         "MATCH (a:Person:Organization) RETURN a.name"),
        # One occurrence with two different repairs: no fixed query.
        ("MATCH (a:Person:Movie) RETURN a.sise", None),
        # A backticked name is replaced as a whole, backticks included.
        ("MATCH (a:`Persn`) RETURN a", "MATCH (a:Person) RETURN a"),
        # A type written after "|" without its colon keeps that form.
        ("MATCH (a)-[:ACTED_IN|HAS_INVESTR]->(b) RETURN a",
         "MATCH (a)-[:ACTED_IN|HAS_INVESTOR]->(b) RETURN a"),
    ],
)
def test_fixed_query_touches_only_reported_occurrences(gw, query, fixed):
    assert gw.validate(query).fixed_query == fixed


@pytest.mark.parametrize(
    ("query", "replacement", "safe"),
    [
        ("MATCH (p:Persn) RETURN p", ":Person", True),
        ("MATCH (m:Movie) RETURN m.titl", "title", True),
        # A swap of two neighbours is one edit: 8 characters allow 2.
        ("MATCH (m:Movie) RETURN m.tagilne", "tagline", True),
        ("MATCH (m:Movie) RETURN m.TITLE", "title", True),
        ("MATCH (p:Person) RETURN p.agee", "age", True),
        ("MATCH (m:Movie) RETURN m.title2", "title", True),
        # Two edits on a name of two characters are too far.
        ("MATCH (m:Movie) RETURN m.sz", "size", False),
        # No suggestion at all: None.
        ("MATCH (p:Xyzzy) RETURN p", None, None),
    ],
)
def test_suggestion_safe(gw, query, replacement, safe):
    d = next(d for d in gw.validate(query).diagnostics if d.severity == "error")
    assert d.suggestion_replacement == replacement
    assert d.suggestion_safe is safe


def test_unsafe_examples_from_the_threshold():
    # `age` for `name` and `title` for `size` are two or three edits away
    # from short names: offered by the default dialect, never safe.
    gw = Graphwarden(Schema({"Person": ["name"], "Movie": ["size"]}, {}))
    age = gw.validate("MATCH (p:Person) RETURN p.age").diagnostics[0]
    title = gw.validate("MATCH (m:Movie) RETURN m.title").diagnostics[0]
    assert (age.suggestion_replacement, age.suggestion_safe) == ("name", False)
    assert (title.suggestion_replacement, title.suggestion_safe) == ("size", False)
    cotnains = Graphwarden(Schema({"CONTAINS": []}, {})).validate("MATCH (a:COTNAINS) RETURN a")
    assert cotnains.diagnostics[0].suggestion_safe is True
    # Two candidates equally near: the suggestion stands, but is not safe.
    tie = Graphwarden(Schema({"Person": ["name", "game"]}, {})).validate(
        "MATCH (p:Person) RETURN p.fame").diagnostics[0]
    assert tie.suggestion_replacement in ("name", "game")
    assert tie.suggestion_safe is False
