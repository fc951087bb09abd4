"""Where each finding stands: line, column, start and end of every
diagnostic, and the text they point at."""

import re

import pytest

from _graphwarden import Graphwarden, Schema
from conftest import LLM_CORPORA, corpus_rows, corpus_schemas

NODES = {"Person": ["name", "age"], "Movie": ["title", "year"]}
RELS = {"ACTED_IN": ("Person", "Movie", ["role"]), "KNOWS": ("Person", "Person", [])}


@pytest.fixture(scope="module")
def gw():
    return Graphwarden(Schema(NODES, RELS))


def located(query, diagnostic):
    return query[diagnostic.start:diagnostic.end]


def line_and_column(query, start):
    before = query[:start]
    return before.count("\n") + 1, len(before) - (before.rfind("\n") + 1) + 1


# (query, code, the text pointed at, line, column)
CASES = [
    ("MATCH (p:Persn) RETURN p", "E201", ":Persn", 1, 9),
    ("MATCH (p:Person:`Act or`) RETURN p", "E201", ":`Act or`", 1, 16),
    ("MATCH (p:Person) SET p:Actr RETURN p", "E202", ":Actr", 1, 23),
    ("MATCH (p:Person) REMOVE p :Actr RETURN p", "E203", ":Actr", 1, 27),
    ("MATCH (p)-[:ACTED_INN]->(m) RETURN p", "E211", ":ACTED_INN", 1, 12),
    # A type after "|" written without its colon is the name alone.
    ("MATCH (p)-[:ACTED_IN|KNOWZ]->(m) RETURN p", "E211", "KNOWZ", 1, 22),
    ("MATCH (p)-[:ACTED_IN|:KNOWZ]->(m) RETURN p", "E211", ":KNOWZ", 1, 22),
    ("MATCH (p:Person {nam: 'x'}) RETURN p", "E301", "nam", 1, 18),
    ("MATCH ()-[r:ACTED_IN {rol: 1}]->() RETURN r", "E302", "rol", 1, 23),
    ("MATCH (p:Person)\nWHERE p.nam = 'x'\nRETURN p", "E303", "nam", 2, 9),
    ("MATCH ()-[r:ACTED_IN]->() SET r.rol = 1", "E304", "rol", 1, 33),
    ("MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN m", "E401", "-[:ACTED_IN]->", 1, 16),
    ("MATCH (m:Movie)\n  <-[:KNOWS]-(p:Person) RETURN m", "E401", "<-[:KNOWS]-", 2, 3),
    ("MATCH (p:Person) RETURN q", "E501", "q", 1, 25),
    ("MATCH (p:Person) RETURN p.name AS a, p.age AS a", "E502", "p.age AS a", 1, 38),
    ("MATCH (p:Person) RETURN sum('x')", "E601", "'x'", 1, 29),
    ("MATCH (p:Person) WHERE count(p) > 1 RETURN p", "E602", "count(p) > 1", 1, 24),
    ("MATCH (p:Person) RETURN p LIMIT 'ten'", "E611", "'ten'", 1, 33),
    ("MATCH (p:Person) RETURN p SKIP true", "E612", "true", 1, 32),
    ("MATCH (p:Person) RETURN p LIMIT null", "E613", "null", 1, 33),
    ("MATCH (p:Person) RETURN p LIMIT 1.5", "E614", "1.5", 1, 33),
    ("MATCH (p:Person) RETURN size(p.name, 2)", "E603", "size(p.name, 2)", 1, 25),
    ("MATCH (p:Person), (m:Movie) RETURN p, m", "W101", "(m:Movie)", 1, 19),
    ("MATCH (p:Person) RETURN foo(p)", "W103", "foo(p)", 1, 25),
    ("MATCH (p:Person) RETURN toUpper(DISTINCT p.name)", "W104", "toUpper(DISTINCT p.name)", 1, 25),
    ("MATCH (p:Person)-[:KNOWS]->(q) RETURN q", "W201", "(q)", 1, 28),
    ("MATCH (p:Person)-[:KNOWS*]->(q:Person) RETURN q", "W202", "-[:KNOWS*]->", 1, 17),
    # Columns and offsets count characters, not bytes.
    ("MATCH (p:Person {name: 'Zoë'})\nWHERE p.`agé` > 1 RETURN p", "E303", "`agé`", 2, 9),
    ("RETURN '日本' AS x, y", "E501", "y", 1, 19),
    # A syntax error points at the character where the text stops making sense.
    ("MATCH (n RETURN n", "E101", "R", 1, 10),
    ("MATCH (é:Person", "E101", "é", 1, 8),
    ("MATCH (p:Person", "E101", "", 1, 16),
]


# Label predicates of the Neo4j dialect point at their names as patterns do.
NEO4J_CASES = [
    ("MATCH (p) WHERE p:Persn RETURN p", "E201", ":Persn", 1, 18),
    ("MATCH (p)\nWHERE p.age > 1 AND p:Person|Movi\nRETURN p", "E201", "Movi", 2, 30),
    ("MATCH (p) WHERE p:Person:`Act or` RETURN p", "E201", ":`Act or`", 1, 25),
    ("MATCH ()-[r:KNOWS]->() WHERE r:KNOWS|ACTED_INN RETURN r", "E211", "ACTED_INN", 1, 38),
    ("MATCH (p) RETURN [x IN [p] WHERE x:Movi | x] AS xs", "E201", ":Movi", 1, 35),
]


def check_location(gw, query, code, text, line, column):
    found = [d for d in gw.validate(query).diagnostics if d.code == code]
    assert found, [d.code for d in gw.validate(query).diagnostics]
    d = found[0]
    assert located(query, d) == text
    assert (d.line, d.column) == (line, column)
    assert line_and_column(query, d.start) == (line, column)


@pytest.mark.parametrize(("query", "code", "text", "line", "column"), CASES)
def test_location_of_each_kind_of_finding(gw, query, code, text, line, column):
    check_location(gw, query, code, text, line, column)


@pytest.mark.parametrize(("query", "code", "text", "line", "column"), NEO4J_CASES)
def test_location_of_label_predicates(query, code, text, line, column):
    check_location(Graphwarden(Schema(NODES, RELS), dialect="neo4j"), query, code, text, line, column)


def test_every_occurrence_has_its_own_location(gw):
    query = "MATCH (a:Persn)\nMATCH (b:Persn) RETURN a"
    labels = [d for d in gw.validate(query).diagnostics if d.code == "E201"]
    assert [(d.line, d.column, d.start, d.end) for d in labels] == [(1, 9, 8, 14), (2, 9, 24, 30)]


def test_carriage_returns_count_as_syntax_errors_count_them(gw):
    # A CR LF pair is one break; a lone CR is an ordinary character.
    query = "MATCH (p:Person)\r\nRETURN p.nam,\rp.agee"
    found = {located(query, d): (d.line, d.column) for d in gw.validate(query).diagnostics}
    assert found == {"nam": (2, 10), "agee": (2, 17)}
    syntax = gw.validate("RETURN 1\r\n)").diagnostics[0]
    assert (syntax.line, syntax.column) == (syntax.position_line, syntax.position_col) == (2, 1)


def test_location_stays_out_of_the_serialised_forms(gw):
    r = gw.validate("MATCH (p:Persn) RETURN p")
    d = r.diagnostics[0]
    assert d.start is not None
    for key in ("line", "column", "start", "end", "suggestion_safe"):
        assert key not in d.to_dict()
        assert f'"{key}"' not in r.to_json()
    assert "start" not in repr(d)


def corpus_cases():
    validators = {db: Graphwarden(schema) for db, schema in corpus_schemas().items()}
    return [
        (validators[row["database"]], row["cypher"])
        for name in LLM_CORPORA
        for row in corpus_rows(name)
        if row["database"] in validators
    ]


QUOTED = re.compile(r"'([^']*)'")


def expected_relation(d, text):
    """Whether `text` is what a diagnostic of this kind points at."""
    code, message = d.code, d.message
    if code == "E101":
        return (d.line, d.column) == (d.position_line, d.position_col) and len(text) <= 1
    if code in ("E201", "E202", "E203", "E211"):
        name = message.split(": :", 1)[1].split(", did you mean", 1)[0]
        return text in (":" + name, name)
    if code in ("E301", "E302", "E303", "E304", "E501", "E502"):
        name = QUOTED.search(message).group(1)
        return text == name if code != "E502" else text.endswith(name)
    if code in ("E401", "W202"):
        return text[0] in "<-" and text[-1] in "->" and (code == "E401" or "*" in text)
    if code in ("W103", "W104", "E603"):
        name = re.search(r"function (\S+)\(\)|^Function (\S+)\(\)", message)
        return text.startswith(next(g for g in name.groups() if g)) and text.endswith(")")
    if code in ("W101", "W201"):
        return text.startswith("(") and text.endswith(")")
    return len(text) > 0


def test_every_finding_on_the_corpora_is_located():
    cases = corpus_cases()
    assert len(cases) > 14000
    seen = 0
    for gw, query in cases:
        for d in gw.validate(query).diagnostics:
            seen += 1
            assert d.start is not None, (query, d.message)
            text = query[d.start:d.end]
            assert (d.line, d.column) == line_and_column(query, d.start) or "\r" in query
            assert expected_relation(d, text), (query, d.code, d.message, text)
    assert seen > 5000
