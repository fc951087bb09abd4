"""parse_query and QueryInfo: the names a query uses, without a schema."""

import re

import pytest

from _graphwarden import QueryInfo, parse_query
from conftest import QUERY_CORPORA, corpus_rows

# (query, labels, relationship types, property keys)
COLLECTED = [
    (
        "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name",
        ["Movie", "Person"],
        ["ACTED_IN"],
        ["name"],
    ),
    ("MATCH (a:Person {name: 'x'})-[r:KNOWS]->(b) RETURN b", ["Person"], ["KNOWS"], ["name"]),
    # ORDER BY, SKIP and LIMIT are not read.
    ("MATCH (n:A) RETURN n ORDER BY n.age SKIP n.s LIMIT n.l", ["A"], [], []),
    ("CALL db.labels()", [], [], []),
    ("CALL db.labels() YIELD label RETURN label", [], [], []),
    ("MATCH (n:A) RETURN n UNION MATCH (m:B) RETURN m", ["A", "B"], [], []),
    ("MATCH (b:B), (a:A) RETURN a", ["A", "B"], [], []),
    ("MATCH (a:A)-[:R]->(b:A)-[:R|S]->(c:A) RETURN a.x, b.x", ["A"], ["R", "S"], ["x"]),
    # Byte order (upper case before the backtick before lower case); names
    # keep their backticks.
    ("MATCH (:b), (:B), (:`Ä`), (:a), (:`a b`) RETURN 1", ["B", "`a b`", "`Ä`", "a", "b"], [], []),
    ("MATCH (n) WHERE n.age > 30 AND n.name STARTS WITH 'A' RETURN n", [], [], ["age", "name"]),
    ("OPTIONAL MATCH (n:N)-[:T*1..2]-(m) RETURN m", ["N"], ["T"], []),
    ("CALL { MATCH (n:Inner)-[:HAS]->(m {k: 1}) RETURN n } RETURN n", ["Inner"], ["HAS"], ["k"]),
    ("CREATE (a:A {x: 1})-[:R]->(b:B)", ["A", "B"], ["R"], ["x"]),
    # MERGE reads its pattern only; SET, REMOVE, DELETE, FOREACH and UNWIND nothing.
    (
        "MERGE (n:M {id: 1}) ON CREATE SET n.c = 1 ON MATCH SET n.m = 2",
        ["M"],
        [],
        ["id"],
    ),
    ("MATCH (n) SET n.a = 1, n:L REMOVE n.b, n:K DELETE n", [], [], []),
    ("UNWIND [x IN l | x.p] AS y FOREACH (z IN [1] | CREATE (:F))", [], [], []),
    # Node-pattern map values are walked; map literal keys are not names.
    ("MATCH (n {a: m.b}) RETURN {key: n.v}", [], [], ["a", "b", "v"]),
    (
        "RETURN CASE n.s WHEN n.w THEN n.t ELSE n.e END, [x IN n.l WHERE x.p | x.q], "
        "all(y IN n.y WHERE y.z), n.list[n.i][n.lo..n.hi], f(n.arg), -n.neg, n.n IS NULL",
        [],
        [],
        ["arg", "e", "hi", "i", "l", "list", "lo", "n", "neg", "p", "q", "s", "t", "w", "y", "z"],
    ),
    # Patterns inside expressions are not read, the rest of them is.
    (
        "MATCH (a) WHERE EXISTS { (a)-[:R]->(:X {p: 1}) } RETURN [(a)-[:S]->(b:B) WHERE b.x | b.y]",
        [],
        [],
        ["x", "y"],
    ),
    ("MATCH p = shortestPath((a:A)-[:R*]-(b)) RETURN shortestPath((a)-[:Q*]-(c:C))",
     ["A"], ["R"], []),
    # Relationship-pattern maps are read like node-pattern maps.
    ("MATCH (a)-[r:R {since: $y, w: a.weight}]->(b) RETURN r", [], ["R"], ["since", "w", "weight"]),
    # WITH items and WHERE are read like RETURN items and MATCH WHERE; its
    # ORDER BY, SKIP and LIMIT are not.
    (
        "MATCH (n:N) WITH n.age AS a, n WHERE n.score > 1 "
        "WITH a ORDER BY a.z SKIP a.s LIMIT a.l RETURN a",
        ["N"],
        [],
        ["age", "score"],
    ),
    # Subqueries in expressions give their labels and types too.
    (
        "MATCH (n) RETURN COUNT { MATCH (n)-[:T]->(m:M) WHERE m.q RETURN m } AS c",
        ["M"],
        ["T"],
        ["q"],
    ),
    (
        "MATCH (n) WHERE size(COLLECT { MATCH (k:K)-[:U]->() RETURN k.v }) > 0 RETURN n",
        ["K"],
        ["U"],
        ["v"],
    ),
]


@pytest.mark.parametrize("query,labels,rel_types,properties", COLLECTED)
def test_collected_names(query, labels, rel_types, properties):
    info = parse_query(query)
    assert info.errors == []
    assert info.is_valid is True
    assert bool(info) is True
    assert info.labels_used == labels
    assert info.rel_types_used == rel_types
    assert info.properties_used == properties


INVALID = [
    "",
    "MATCH (n RETURN n",
    "MATCH (n) RETURN n; MATCH (m) RETURN m",
    "RETURN n.count",
    "MATCH (n:A|B) RETURN n",
    "RETURN 'unclosed",
    "MATCH (n) RETURN n /* open",
]


@pytest.mark.parametrize("query", INVALID)
def test_invalid_query_reports_one_error(query):
    info = parse_query(query)
    assert info.is_valid is False
    assert bool(info) is False
    assert len(info.errors) == 1
    assert info.errors[0].startswith("Parse error: ")
    assert (info.labels_used, info.rel_types_used, info.properties_used) == ([], [], [])


def test_syntax_error_text():
    info = parse_query("MATCH (n RETURN n")
    assert info.errors == [
        "Parse error:  --> 1:10\n"
        "  |\n"
        "1 | MATCH (n RETURN n\n"
        "  |          ^---\n"
        "  |\n"
        "  = expected node_labels or properties"
    ]


@pytest.mark.parametrize(
    "query",
    [
        "RETURN " + "NOT " * 250_000 + "x",
        "RETURN " + " + ".join(["1"] * 250_000),
        "RETURN n" + ".a" * 250_000,
        "RETURN " + "-(" * 100_000 + "1" + ")" * 100_000,
    ],
    ids=["not", "plus", "property", "nested-minus"],
)
def test_too_deep_query_is_refused(query):
    info = parse_query(query)
    assert not info
    assert info.errors[0].endswith("  = call limit reached")


def test_repr():
    info = parse_query("MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name")
    assert repr(info) == (
        'QueryInfo(is_valid=true, labels=["Movie", "Person"], rel_types=["ACTED_IN"], '
        'properties=["name"], errors=[])'
    )
    assert repr(parse_query("CALL db.labels()")) == (
        "QueryInfo(is_valid=true, labels=[], rel_types=[], properties=[], errors=[])"
    )


def test_repr_of_failure_escapes_the_message():
    assert repr(parse_query('RETURN "x')) == (
        "QueryInfo(is_valid=false, labels=[], rel_types=[], properties=[], "
        'errors=["Parse error:  --> 1:8\\n  |\\n1 | RETURN \\"x\\n  |        ^---\\n  |\\n'
        '  = expected not_expr"])'
    )


def test_repr_escapes_names():
    info = parse_query('MATCH (:`a"b\\`) RETURN 1')
    assert repr(info).startswith('QueryInfo(is_valid=true, labels=["`a\\"b\\\\`"]')


def test_lists_are_fresh_on_every_access():
    info = parse_query("MATCH (a:A)-[:R]->(b) WHERE b.x = 1 RETURN a")
    for name in ["labels_used", "rel_types_used", "properties_used", "errors"]:
        first = getattr(info, name)
        assert first is not getattr(info, name)
        first.append("changed")
        assert "changed" not in getattr(info, name)
    assert info.labels_used == ["A"]


@pytest.mark.parametrize(
    "name", ["is_valid", "errors", "labels_used", "rel_types_used", "properties_used"]
)
def test_properties_are_read_only(name):
    info = parse_query("RETURN 1")
    with pytest.raises(AttributeError):
        setattr(info, name, None)
    with pytest.raises(AttributeError):
        info.other = 1


@pytest.mark.parametrize(
    "call,exc,message",
    [
        (lambda: parse_query(), TypeError,
         "parse_query() missing 1 required positional argument: 'query'"),
        (lambda: parse_query(5), TypeError,
         "argument 'query': 'int' object cannot be cast as 'str'"),
        (lambda: parse_query(b"RETURN 1"), TypeError,
         "argument 'query': 'bytes' object cannot be cast as 'str'"),
        (lambda: parse_query("RETURN 1", "x"), TypeError,
         "parse_query() takes 1 positional arguments but 2 were given"),
        (lambda: parse_query(text="RETURN 1"), TypeError,
         "parse_query() got an unexpected keyword argument 'text'"),
        (lambda: parse_query("RETURN 1", query="RETURN 1"), TypeError,
         "parse_query() got multiple values for argument 'query'"),
    ],
)
def test_argument_errors(call, exc, message):
    with pytest.raises(exc) as err:
        call()
    assert str(err.value) == message


def test_keyword_argument_and_unencodable_text():
    assert parse_query(query="MATCH (n:A) RETURN n").labels_used == ["A"]
    with pytest.raises(UnicodeEncodeError):
        parse_query("RETURN '\udc00'")


def test_docstrings():
    assert QueryInfo.__doc__ == "Information extracted from a parsed query without a schema."
    assert QueryInfo.is_valid.__doc__ == "True if the query is syntactically valid."
    assert QueryInfo.errors.__doc__ == "Syntax error messages (empty if valid)."
    assert QueryInfo.labels_used.__doc__ == "Node labels referenced in the query."
    assert QueryInfo.rel_types_used.__doc__ == "Relationship types referenced in the query."
    assert QueryInfo.properties_used.__doc__ == (
        'Property keys accessed in the query (e.g. ``["name", "age"]``).'
    )
    assert parse_query.__text_signature__ == "(query)"
    assert parse_query.__doc__.splitlines()[0] == (
        "Parse a Cypher query and return structural information without requiring a schema."
    )


@pytest.mark.parametrize("name", QUERY_CORPORA)
def test_corpus_queries_build_whenever_they_parse(name):
    queries = [row["cypher"] for row in corpus_rows(name)]
    # No text the grammar accepts reaches a builder error: a query is either
    # valid or refused with a positioned syntax error.
    syntax_error = re.compile(r"Parse error: +--> \d+:\d+\n")
    valid = 0
    for query in queries:
        info = parse_query(query)
        if info:
            valid += 1
        else:
            assert syntax_error.match(info.errors[0]), (query, info.errors[0])
    assert valid > len(queries) // 2, name
