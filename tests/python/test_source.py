"""Statements of a file and the ignore comments in it."""

import pytest

from graphwarden.source import LineIndex, split_statements, suppressions


@pytest.mark.parametrize(
    "text, statements",
    [
        ("MATCH (n) RETURN n", ["MATCH (n) RETURN n"]),
        ("  MATCH (n) RETURN n\n", ["  MATCH (n) RETURN n\n"]),  # one statement stays as written
        ("RETURN 1;\nRETURN 2;\n", ["RETURN 1", "RETURN 2"]),
        ("RETURN 1;;  ;\n\n", ["RETURN 1"]),
        ("RETURN 'a;b'; RETURN \"c\\\";d\"", ["RETURN 'a;b'", 'RETURN "c\\";d"']),
        ("MATCH (`a;b`) RETURN 1; RETURN `x``;`", ["MATCH (`a;b`) RETURN 1", "RETURN `x``;`"]),
        ("RETURN 1 // not; here\n; RETURN 2", ["RETURN 1 // not; here\n", "RETURN 2"]),
        ("RETURN 1 /* a; b */; RETURN 2", ["RETURN 1 /* a; b */", "RETURN 2"]),
        ("RETURN 1;\n// only a comment\n;/* and another */", ["RETURN 1"]),
        ("RETURN 'open; string", ["RETURN 'open; string"]),
    ],
)
def test_split_statements(text, statements):
    found = split_statements(text)
    assert [s.text for s in found] == statements
    # Every statement is the file's text at its start offset.
    assert all(text[s.start : s.start + len(s.text)] == s.text for s in found)


@pytest.mark.parametrize(
    "text, found",
    [
        ("MATCH (n) RETURN n // graphwarden: ignore[W201]", [(1, 20, ("W201",))]),
        ("RETURN 1\n  //graphwarden:ignore[e3, W1 ]\n", [(2, 3, ("E3", "W1"))]),
        ("RETURN 1 // graphwarden: ignore", [(1, 10, None)]),
        ("RETURN '// graphwarden: ignore'", []),
        ("RETURN 1 // graphwarden: ignore this", []),
        ("RETURN 1 /* graphwarden: ignore */", []),
    ],
)
def test_suppressions(text, found):
    assert [(s.line, s.column, s.codes) for s in suppressions(text)] == found


def test_suppression_matches_codes_and_prefixes():
    only, every = suppressions("RETURN 1 // graphwarden: ignore[W2, E303]\n// graphwarden: ignore")
    assert [only.silences(c) for c in ("W201", "W202", "E303", "E304", "W101")] == [True, True, True, False, False]
    assert every.silences("E101") and every.text() == "graphwarden: ignore"
    assert only.text() == "graphwarden: ignore[W2, E303]"


def test_line_index_round_trips_offsets():
    text = "ab\r\nçd\n\nend"
    index = LineIndex(text)
    for offset in range(len(text) + 1):
        line, column = index.position(offset)
        assert index.offset(line, column) == offset
    assert [index.line_text(n) for n in (1, 2, 3, 4)] == ["ab", "çd", "", "end"]
    assert index.position(4) == (2, 1)
