"""parse_query(..., dialect=): what the core and the Neo4j dialects accept."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from _graphwarden import Graphwarden, Schema, parse_query
from conftest import corpus_rows


@pytest.mark.parametrize(
    "dialect,error,message",
    [
        (None, TypeError, "argument 'dialect': 'NoneType' object cannot be cast as 'str'"),
        (3, TypeError, "argument 'dialect': 'int' object cannot be cast as 'str'"),
        ("Neo4j", ValueError, "dialect must be 'core' or 'neo4j', not 'Neo4j'"),
        ("", ValueError, "dialect must be 'core' or 'neo4j', not ''"),
    ],
)
def test_dialect_argument_errors(dialect, error, message):
    with pytest.raises(error) as info:
        parse_query("RETURN 1", dialect=dialect)
    assert str(info.value) == message


def test_dialect_is_keyword_only_and_core_by_default():
    with pytest.raises(TypeError, match="positional"):
        parse_query("RETURN 1", "neo4j")
    assert parse_query.__text_signature__ == "(query)"
    query = "MATCH (n:A)-[:R]->(m) WHERE m.x > 1 RETURN count(*) AS total"
    assert repr(parse_query(query, dialect="core")) == repr(parse_query(query))


# Valid Neo4j 5 Cypher that the core dialect refuses.
NEO4J_ONLY = [
    # words the core reserves, as names
    "MATCH (f:Folder)-[:CONTAINS]->(x) RETURN f.end, x.count AS count",
    "RETURN {in: 1, end: 2} AS map",
    "CALL apoc.create.node(['A'], {}) YIELD node RETURN node",
    # subqueries in expressions
    "MATCH (a) RETURN COUNT { (a)-->() } AS degree",
    "MATCH (a) WHERE COUNT { (a)-[:R]->(b) WHERE b.x > 1 } > 2 RETURN a",
    "MATCH (a) WHERE EXISTS { MATCH (a)-->(b) RETURN b } RETURN a",
    "MATCH (a) WHERE EXISTS { (a)-[:R]->(b) WHERE b.x = 1 } RETURN a",
    # pattern and label predicates, label expressions
    "MATCH (a), (b) WHERE (a)-[:KNOWS]->(:Person) AND NOT (a)-->(b) RETURN a",
    "MATCH (n) WHERE n:Person OR n:Company RETURN n",
    "MATCH (n:A|B) RETURN n",
    "MATCH (n:A&B) WHERE n:!C RETURN n",
    "MATCH (n:%)-[r:!KNOWS]->(m:(A|B)&!C) RETURN n",
    # numbers, slices, strings, operators
    "RETURN 1E8, 2.5e-3, .5, 0x1F, 0o17",
    "WITH [1, 2, 3] AS xs RETURN xs[0..2], xs[..2], xs[1..], xs[ 0 .. 1 ]",
    "RETURN 'it\\'s', \"a \\\"b\\\"\", +1",
    # projections and type predicates
    "MATCH (p:Person) RETURN p {.name, .born, total: 1, .*}",
    "MATCH (p) WHERE p.x IS :: INTEGER AND p.y IS NOT :: STRING NOT NULL RETURN p",
    "RETURN 1 IS TYPED LIST<INTEGER | FLOAT>",
    # clauses
    "MATCH (a) CALL (a) { MATCH (a)-->(b) RETURN b } RETURN b",
    "LOAD CSV WITH HEADERS FROM 'file:///x.csv' AS row CALL { WITH row CREATE (:N {id: row.id}) } "
    "IN TRANSACTIONS OF 500 ROWS",
    "LOAD CSV FROM $url AS line FIELDTERMINATOR ';' RETURN line[0]",
    "CALL db.labels() YIELD label WHERE label STARTS WITH 'A' RETURN label",
    "CALL db.labels",
    "MATCH p = SHORTEST 2 (a:A)-[:R]->+(b:B) RETURN p",
    "MATCH p = ALL SHORTEST (a)-[:R]-{1,3}(b) RETURN p",
    "MATCH (n) RETURN [p = (n)-->() | p] AS paths",
    "MATCH p = (a:A) ((x)-[:R]->(y)){1,3} (b) RETURN p",
    "MATCH ((a)-[:R]->(b) WHERE a.x < b.x)+ RETURN a",
    "MATCH (n) SET (n).name = 'x'",
    "EXPLAIN MATCH (n) RETURN n",
    "CYPHER 5 PROFILE MATCH (n) RETURN n",
    "MATCH (n) RETURN n; MATCH (m) RETURN m;",
]

# Cypher that both dialects accept.
BOTH = [
    "MATCH (a:Person)-[:KNOWS*1..3]->(b) WHERE a.age > 30 RETURN b.name ORDER BY b.name LIMIT 5",
    "MATCH (a) WITH a ORDER BY a.x SKIP 1 LIMIT 2 WHERE a.y RETURN a",
    "MATCH (n) RETURN n UNION ALL MATCH (m) RETURN m AS n",
    "UNWIND [1, 2] AS x FOREACH (y IN [x] | CREATE (:N {v: y}))",
    "MATCH p = shortestPath((a)-[*]-(b)) RETURN allShortestPaths((a)-[*]-(b))",
    "MATCH (n) WHERE n.x IS NULL OR n.y IS NOT NULL RETURN n",
    "MATCH (n) RETURN COUNT { MATCH (n)-->(m) RETURN m } AS c, COLLECT { MATCH (n)-->(m) RETURN m }",
    "CALL db.labels() YIELD label RETURN label;",
    "MATCH (order:Order) RETURN order.id AS order",
    "MATCH (a) CALL { WITH a MATCH (a)-->(b) RETURN b } RETURN b",
]

# Mistakes that Neo4j refuses too; both dialects refuse them.
REFUSED = [
    "SELECT n.name FROM Person n",
    "MATCH (n:Person) RETURN n.city, count(*) GROUP BY n.city",
    "MATCH (n:Person) RETURN n.city, count(*) AS c HAVING c > 1",
    "MATCH (m:Movie) WHERE 'English' NOT IN m.languages RETURN m",
    "MATCH (n) WHERE size{(n)-->()} > 3 RETURN n",
    "MATCH (u)-[:BORN_IN]->(:Year {year: > 1980}) RETURN u",
    "MATCH (m {title: 'Something''s Gotta Give'}) RETURN m",
    "```cypher\nMATCH (n) RETURN n\n```",
    "Here is the query:\nMATCH (n) RETURN n",
    "MATCH (n) RETURN n NOT IN [1]",
    "MATCH (n:) RETURN n",
    "MATCH (n) WHERE EXISTS { (n)-->() AND (n)<--() } RETURN n",
]


@pytest.mark.parametrize("query", NEO4J_ONLY)
def test_neo4j_dialect_accepts_what_core_refuses(query):
    assert parse_query(query, dialect="neo4j").errors == []
    assert not parse_query(query)


@pytest.mark.parametrize("query", BOTH)
def test_both_dialects_accept(query):
    assert parse_query(query).errors == []
    assert parse_query(query, dialect="neo4j").errors == []


@pytest.mark.parametrize("query", REFUSED)
@pytest.mark.parametrize("dialect", ["core", "neo4j"])
def test_both_dialects_refuse(query, dialect):
    info = parse_query(query, dialect=dialect)
    assert not info
    assert re.match(r"Parse error: +--> \d+:\d+\n", info.errors[0])


# A syntax error of the Neo4j dialect says what Cypher expected in its own
# words, at the place where the core dialect's rule names would stand.
WORDED = [
    ("MATCH (n RETURN n", 1, 10, 'expected ")", ":", "{", or a parameter'),
    ("MATCH (n)-[:]->(m)\nRETURN n", 1, 13, 'expected "!", "%", "(", or a relationship type'),
    ("MATCH (n)\nWHERE n.x = RETURN n", 2, 13, "expected an expression"),
]


@pytest.mark.parametrize("query,line,column,words", WORDED)
def test_neo4j_syntax_error_in_cypher_words(query, line, column, words):
    validator = Graphwarden(Schema({}, {}), dialect="neo4j")
    (e101,) = [d for d in validator.validate(query).diagnostics if d.code == "E101"]
    assert (e101.line, e101.column, e101.position_line, e101.position_col) == (line, column, line, column)
    assert e101.short_message == words
    assert e101.message.endswith("\n  = " + words)
    assert parse_query(query, dialect="neo4j").errors == ["Parse error: " + e101.message]
    # The core dialect still names its rules.
    core = parse_query(query).errors[0]
    assert core.split("\n")[1:-1] == e101.message.split("\n")[1:-1]
    assert core.split("\n")[-1] != e101.message.split("\n")[-1]


# (query, labels, relationship types, property keys) in the Neo4j dialect.
COLLECTED = [
    # Names of label expressions, negated ones too; type expressions give types.
    ("MATCH (n:A|B)-[:R|S]->(m:!C&D) RETURN n", ["A", "B", "C", "D"], ["R", "S"], []),
    ("MATCH (n)-[:!R&!S]->() RETURN n", [], ["R", "S"], []),
    # Label predicates give labels; map projections the keys they select.
    ("MATCH (n) WHERE n:Person OR n:X|Y RETURN n {.name, .*, k: n.age, n}", ["Person", "X", "Y"],
     [], ["age", "name"]),
    # Keywords are names like any other.
    ("MATCH (a:Match)-[:CONTAINS]->(b) RETURN b.end", ["Match"], ["CONTAINS"], ["end"]),
    # COUNT and EXISTS with a pattern and WHERE are read like the MATCH they stand for.
    ("MATCH (a) WHERE COUNT { (a)-[:T]->(b:B) WHERE b.w } > 1 RETURN a", ["B"], ["T"], ["w"]),
    ("LOAD CSV WITH HEADERS FROM 'f' AS row MATCH (n:N {id: row.id}) RETURN n", ["N"], [], ["id"]),
    # Quantified path patterns are read like any other pattern.
    ("MATCH (a:A) ((x:X)-[:R]->(y) WHERE y.v){1,3} (b) RETURN b", ["A", "X"], ["R"], ["v"]),
    # Every statement of a text of several is read.
    ("MATCH (a:A) RETURN a.x; MATCH (b)-[:R]->(c:C) RETURN c.y;", ["A", "C"], ["R"], ["x", "y"]),
]


@pytest.mark.parametrize("query,labels,rel_types,properties", COLLECTED)
def test_neo4j_names_collected(query, labels, rel_types, properties):
    info = parse_query(query, dialect="neo4j")
    assert info.errors == []
    assert (info.labels_used, info.rel_types_used, info.properties_used) == (
        labels,
        rel_types,
        properties,
    )


# Pieces of the dialect's syntax, so that generated texts reach far into it.
TOKENS = [
    "MATCH", "WHERE", "RETURN", "WITH", "CALL", "YIELD", "LOAD CSV", "FROM", "AS", "IN",
    "TRANSACTIONS", "SHORTEST", "ALL", "COUNT", "EXISTS", "COLLECT", "IS", "::", "NOT", "NULL",
    "INTEGER", "LIST<", ">", "(", ")", "[", "]", "{", "}", ",", ":", "|", "&", "!", "%", ".",
    ".*", "..", "-", "->", "<-", "--", "+", "*", "{1,3}", ";", "n", "m", "p", "=", "'s\\'",
    "1E3", ".5", "EXPLAIN", "CYPHER 5", "\n",
]


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(TOKENS), max_size=25).map(" ".join))
def test_neo4j_dialect_never_raises(query):
    # Any text is a valid query (of one or more statements) or a
    # positioned syntax error.
    info = parse_query(query, dialect="neo4j")
    assert bool(info) == (info.errors == [])
    if not info:
        assert re.match(r"Parse error: +--> \d+:\d+\n", info.errors[0]), info.errors[0]


# The share of each corpus the Neo4j dialect may refuse: what is left are
# genuine mistakes (SQL, NOT IN, size{...}, prose around the query, ...) and
# inputs beyond the parser's limits.
@pytest.mark.parametrize(
    "name,limit",
    [
        ("text2cypher_gpt4turbo.jsonl", 0.008),
        ("text2cypher_claudeopus.jsonl", 0.011),
        ("opencypher_tck_scenarios.jsonl", 0.01),
    ],
)
def test_corpus_refused_share(name, limit):
    rows = corpus_rows(name)
    if "tck" in name:
        rows = [r for r in rows if r["outcome"] == "success"]
    refused = [r["cypher"] for r in rows if not parse_query(r["cypher"], dialect="neo4j")]
    assert len(refused) <= limit * len(rows), (len(refused), refused[:5])


@pytest.mark.parametrize(
    "name", ["text2cypher_gpt4turbo.jsonl", "text2cypher_claudeopus.jsonl", "opencypher_tck.jsonl"]
)
def test_corpus_neo4j_reads_what_core_reads(name):
    # Whatever the core dialect accepts the Neo4j dialect accepts too, and
    # finds at least the same names in it.
    for row in corpus_rows(name):
        core = parse_query(row["cypher"])
        if not core:
            continue
        neo4j = parse_query(row["cypher"], dialect="neo4j")
        assert neo4j.errors == [], row["cypher"]
        for attr in ("labels_used", "rel_types_used", "properties_used"):
            assert set(getattr(core, attr)) <= set(getattr(neo4j, attr)), (attr, row["cypher"])
