"""The Neo4j dialect of the validator: the keyword, and each check that
differs from the core dialect, held against the core dialect's answer."""

import collections

import pytest

from _graphwarden import Graphwarden, Schema
from conftest import LLM_CORPORA, corpus_rows, corpus_schemas


NODES = {
    "Person": ["name", "born"],
    "Actor": ["name", "stage_name"],
    "Movie": ["title", "released"],
}
RELS = {
    "ACTED_IN": ("Person", "Movie", ["roles"]),
    "DIRECTED": ("Person", "Movie", ["year"]),
    "KNOWS": ("Person", "Person", ["since"]),
}


@pytest.fixture(scope="module")
def schema():
    return Schema(NODES, RELS)


@pytest.fixture(scope="module")
def neo4j(schema):
    return Graphwarden(schema, dialect="neo4j")


@pytest.fixture(scope="module")
def core(schema):
    return Graphwarden(schema)


def codes(result):
    return [d.code for d in result.diagnostics]


# ---------------------------------------------------------------------------
# The keyword.


def test_dialect_keyword_and_repr(schema):
    assert repr(Graphwarden(schema)) == "Graphwarden()"
    assert repr(Graphwarden(schema, dialect="core")) == "Graphwarden()"
    assert repr(Graphwarden(schema, dialect="neo4j")) == "Graphwarden(dialect='neo4j')"
    assert Graphwarden.__text_signature__ == "(schema)"


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: Graphwarden(s, dialect=None), TypeError,
         "argument 'dialect': 'NoneType' object cannot be cast as 'str'"),
        (lambda s: Graphwarden(s, dialect=b"neo4j"), TypeError,
         "argument 'dialect': 'bytes' object cannot be cast as 'str'"),
        (lambda s: Graphwarden(s, dialect="Neo4j"), ValueError,
         "dialect must be 'core' or 'neo4j', not 'Neo4j'"),
        (lambda s: Graphwarden(s, dialect=""), ValueError,
         "dialect must be 'core' or 'neo4j', not ''"),
        (lambda s: Graphwarden(s, "neo4j"), TypeError,
         "Graphwarden.__new__() takes 1 positional arguments but 2 were given"),
        (lambda s: Graphwarden(s, dialekt="neo4j"), TypeError,
         "Graphwarden.__new__() got an unexpected keyword argument 'dialekt'"),
    ],
)
def test_dialect_argument_errors(schema, call, error, message):
    with pytest.raises(error) as info:
        call(schema)
    assert str(info.value) == message


def test_batch_uses_the_validators_dialect(neo4j, core):
    queries = ["RETURN toInt('1')", "MATCH (n) RETURN n", "RETURN isEmpty([])", "MATCH (n"]
    assert [r.to_json() for r in neo4j.validate_batch(queries)] == [
        neo4j.validate(q).to_json() for q in queries
    ]
    assert [codes(r) for r in neo4j.validate_batch(queries)] != [
        codes(r) for r in core.validate_batch(queries)
    ]


# ---------------------------------------------------------------------------
# W201: only where Neo4j starts from a scan of every node.

W201_CASES = [
    # (query, W201 in neo4j, W201 in core)
    ("MATCH (a:Person)-[:KNOWS]->() RETURN a", False, True),
    ("MATCH (n:Person) MATCH (n)-[:KNOWS]->(m:Person) RETURN m", False, True),
    ("MATCH (n:Person) WITH n MATCH (n)-[:KNOWS]->(m) RETURN m", False, True),
    ("MATCH (a:Person), (a)-[:KNOWS]->(b) RETURN b", False, True),
    ("MATCH (n) RETURN n", True, True),
    ("MATCH (n), (m:Person) RETURN n", True, True),
    ("MATCH ()-[r:KNOWS]->() RETURN r", True, True),
    # A later clause binds nothing for an earlier one.
    ("MATCH (n)-[:KNOWS]->(m) MATCH (n:Person) RETURN m", True, True),
    ("UNWIND [1, 2] AS x MATCH (n) RETURN n, x", True, True),
    ("MATCH (n) WHERE n.name = 'Ann' RETURN n", False, False),
    ("MATCH (n:Person) CALL { WITH n MATCH (n)-[:KNOWS]->(m) RETURN m } RETURN m", False, True),
    ("MATCH (n:Person) CALL { MATCH (x) RETURN x } RETURN n, x", True, True),
]


@pytest.mark.parametrize("query, in_neo4j, in_core", W201_CASES)
def test_w201(neo4j, core, query, in_neo4j, in_core):
    assert ("W201" in codes(neo4j.validate(query))) == in_neo4j
    assert ("W201" in codes(core.validate(query))) == in_core


# ---------------------------------------------------------------------------
# Functions: Neo4j 5's built-ins.

FUNCTION_CASES = [
    ("MATCH p = (a:Person)-[:KNOWS]->(b:Person) RETURN length(p), isEmpty([]), "
     "toStringOrNull(1), char_length('abc'), valueType(1), toBooleanList([])", []),
    ("RETURN duration.between(date(), date()), date.truncate('day'), "
     "datetime.fromEpoch(1, 2), datetime.fromepochmillis(1), localtime.realtime()", []),
    ("RETURN point.distance(point({x: 1, y: 2}), point({x: 2, y: 2})), "
     "vector.similarity.cosine([1.0], [1.0]), round(1.25, 1, 'HALF_UP'), btrim(' a ')", []),
    ("RETURN TOUPPER('a'), Point.Distance(point({x: 1, y: 2}), point({x: 1, y: 2}))", []),
    ("RETURN apoc.coll.toSet([1])",
     [("W103", "Unknown function apoc.coll.toSet(); if this is a user-defined function, "
               "ignore this warning")]),
    ("RETURN coll.sort([2, 1])",
     [("W103", "Unknown function coll.sort(); it exists only in Cypher 25: start the query "
               "with CYPHER 25 to use it")]),
    ("RETURN toInt('1')",
     [("E701", "Function toInt() was removed in Neo4j 4.0; use toInteger() instead")]),
    ("MATCH (n:Person) WHERE exists(n.name) RETURN n",
     [("E701", "Function exists() with a property argument was removed in Neo4j 5.0; "
               "use n.name IS NOT NULL instead")]),
    ("RETURN distance(point({x: 0, y: 0}), point({x: 1, y: 1}))",
     [("E701", "Function distance() was removed in Neo4j 5.0; use point.distance() instead")]),
    ("RETURN replace('a', 'b', 'c', 1)",
     [("E603", "Function replace() expects 3 argument(s), got 4")]),
    ("RETURN datetime.fromepoch(1)",
     [("E603", "Function datetime.fromepoch() expects 2 argument(s), got 1")]),
    ("RETURN coalesce()", [("E603", "Function coalesce() expects at least 1 argument(s), got 0")]),
    ("RETURN sum('a')",
     [("E601", "Aggregate function sum() received a string literal; expected a numeric "
               "expression")]),
    ("RETURN toUpper(DISTINCT 'a')",
     [("W104", "DISTINCT is used with non-aggregate function toUpper(); DISTINCT only has "
               "meaning with aggregate functions")]),
    # Normal forms are words; anything else in their place is a variable.
    ("RETURN normalize('a', NFKC), normalize('b', NFD)", []),
    ("RETURN normalize('a', NFKX)", [("E501", "Variable 'NFKX' is not bound in this scope")]),
    ("WITH 1 AS NFC RETURN toUpper(NFC)", []),
    ("WITH 'a' AS NFC RETURN normalize(NFC, NFC)", []),
    ("RETURN toUpper(NFKC)", [("E501", "Variable 'NFKC' is not bound in this scope")]),
    ("CYPHER 25 RETURN vector([1, 2], 2, INTEGER8), vector_norm([1.0], EUCLIDEAN)", []),
]


@pytest.mark.parametrize("query, expected", FUNCTION_CASES)
def test_functions(neo4j, query, expected):
    got = [(d.code, d.message) for d in neo4j.validate(query).diagnostics]
    assert got == expected


def test_functions_the_core_dialect_reads_otherwise(core):
    # The same calls keep their core answers by default.
    assert codes(core.validate("RETURN isEmpty([]), toInt('1')")) == ["W103", "W103"]
    assert codes(core.validate("RETURN round(1.25, 1, 'HALF_UP')")) == ["E603"]
    assert codes(core.validate("RETURN normalize('a', NFKC)")) == ["W103", "E501"]


# ---------------------------------------------------------------------------
# Properties through type and label alternatives.


def e30x(code, key, var_or_kind, name, candidate=None):
    if code in ("E303", "E304"):
        kind = "label" if code == "E303" else "relationship type"
        message = "Unknown property '%s' on variable '%s' with %s :%s" % (key, var_or_kind, kind, name)
    else:
        message = "Unknown property '%s' for %s :%s" % (key, var_or_kind, name)
    fix = None
    if candidate:
        message += ", did you mean .%s?" % candidate
        fix = (key, candidate, "Replace property '%s' with '%s'" % (key, candidate))
    return (code, message, fix)


ALTERNATIVE_CASES = [
    ("MATCH (:Person)-[r:ACTED_IN|DIRECTED]->(:Movie) RETURN r.roles, r.year", []),
    ("MATCH (:Person)-[r:ACTED_IN|DIRECTED]->(:Movie) RETURN r.rolez",
     [e30x("E304", "rolez", "r", "ACTED_IN", "roles")]),
    # The suggestion comes from any alternative; the message names the first.
    ("MATCH (:Person)-[r:ACTED_IN|DIRECTED]->(:Movie) RETURN r.yaer",
     [e30x("E304", "yaer", "r", "ACTED_IN", "year")]),
    ("MATCH (:Person)-[r:ACTED_IN|DIRECTED]->(:Movie) RETURN r.budget",
     [e30x("E304", "budget", "r", "ACTED_IN")]),
    # An undeclared alternative has its E211; the first declared one is named.
    ("MATCH (:Person)-[r:FOLLOWS|DIRECTED]->(:Movie) RETURN r.yaer",
     [("E211", "Unknown relationship type: :FOLLOWS", None),
      e30x("E304", "yaer", "r", "DIRECTED", "year")]),
    ("MATCH (:Person)-[:ACTED_IN|DIRECTED {year: 1999}]->(:Movie) RETURN 1", []),
    ("MATCH (:Person)-[:ACTED_IN|DIRECTED {yeer: 1999}]->(:Movie) RETURN 1",
     [e30x("E302", "yeer", "relationship type", "ACTED_IN", "year")]),
    ("MATCH (n:Person:Actor) RETURN n.stage_name, n.born", []),
    ("MATCH (n:Person:Actor) RETURN n.stage_nam",
     [e30x("E303", "stage_nam", "n", "Person", "stage_name")]),
    ("MATCH (n:Person) MATCH (n:Actor) RETURN n.stage_name", []),
    ("MATCH (n:Person:Actor {stage_name: 'x'}) RETURN n", []),
    ("MATCH (n:Person:Actor {nmae: 'x'}) RETURN n",
     [e30x("E301", "nmae", "node label", "Person", "name")]),
    ("MATCH (n:Person:Actor) SET n.stage_nam = 'x'",
     [e30x("E303", "stage_nam", "n", "Person", "stage_name")]),
]


def findings(result):
    out = []
    for d in result.diagnostics:
        if d.severity != "error":
            continue
        fix = None
        if d.suggestion_original is not None:
            fix = (d.suggestion_original, d.suggestion_replacement, d.suggestion_description)
        out.append((d.code, d.message, fix))
    return out


@pytest.mark.parametrize("query, expected", ALTERNATIVE_CASES)
def test_alternatives(neo4j, query, expected):
    assert findings(neo4j.validate(query)) == expected


@pytest.mark.parametrize(
    "query",
    [
        "MATCH (n:Person) RETURN n.nme",
        "MATCH (:Person)-[r:ACTED_IN]->(:Movie) RETURN r.rols",
        "MATCH (n:Person {nmae: 'x'}) RETURN n",
    ],
)
def test_single_label_or_type_reads_as_in_core(neo4j, core, query):
    assert findings(neo4j.validate(query)) == findings(core.validate(query))
    assert len(findings(core.validate(query))) == 1


def test_alternatives_fixed_query(neo4j):
    result = neo4j.validate("MATCH (:Person)-[r:ACTED_IN|DIRECTED]->(:Movie) RETURN r.yaer")
    assert result.fixed_query == "MATCH (:Person)-[r:ACTED_IN|DIRECTED]->(:Movie) RETURN r.year"


# ---------------------------------------------------------------------------
# Removed constructs and the checks inside the dialect's own constructs.

SIZE_OF_PATTERN = (
    "E702", "size() of a pattern was removed in Neo4j 5: count the matches with "
    "COUNT { (a)-->() } instead of size((a)-->())", None)
PATTERN_VALUE = (
    "E703", "A pattern used as a value was removed in Neo4j 5: use COUNT { (a)-->() } for the "
    "number of matches, EXISTS { (a)-->() } for whether there is one, or [p = (a)-->() | p] for "
    "the paths", None)


def e501(name):
    return ("E501", "Variable '%s' is not bound in this scope" % name, None)


CONSTRUCT_CASES = [
    ("MATCH (a:Person) RETURN size((a)-[:KNOWS]->()) AS n", [SIZE_OF_PATTERN]),
    ("MATCH (a:Person) WHERE size((a)-[:KNOWS]->()) > 2 RETURN a", [SIZE_OF_PATTERN]),
    ("MATCH (a:Person) RETURN (a)-[:KNOWS]->() AS paths", [PATTERN_VALUE]),
    ("MATCH (a:Person) WITH a, count((a)-[:KNOWS]->()) AS n RETURN n", [PATTERN_VALUE]),
    ("MATCH (a:Person) WHERE exists((a)-[:KNOWS]->()) RETURN a", []),
    ("MATCH (a:Person) WHERE NOT (a)-[:KNOWS]->(:Person) RETURN a", []),
    ("MATCH (a:Person) RETURN COUNT { (a)-[:KNOWS]->() } AS n", []),
    # Pattern predicates and subquery bodies get the pattern and property checks.
    ("MATCH (a:Person) WHERE (a)-[:KNWS]->(:Persn) RETURN a",
     [("E211", "Unknown relationship type: :KNWS, did you mean :KNOWS?",
       (":KNWS", ":KNOWS", "Replace :KNWS with :KNOWS")),
      ("E201", "Unknown node label: :Persn, did you mean :Person?",
       (":Persn", ":Person", "Replace :Persn with :Person"))]),
    ("MATCH (a:Person) RETURN COUNT { (a)-[:KNOWS]->(b:Person) WHERE b.nme = 'x' } AS n",
     [e30x("E303", "nme", "b", "Person", "name")]),
    ("MATCH (a:Person) WHERE EXISTS { MATCH (a)-[r:ACTED_IN]->(:Movie) WHERE r.rols > 1 } "
     "RETURN a", [e30x("E304", "rols", "r", "ACTED_IN", "roles")]),
    ("MATCH (a:Person) RETURN COLLECT { MATCH (a)-[:ACTED_IN]->(m:Movie) RETURN m.titel } AS t",
     [e30x("E303", "titel", "m", "Movie", "title")]),
    # A subquery sees the outer variables; what it introduces stays inside.
    ("MATCH (a:Person) WHERE EXISTS { (a)-[:KNOWS]->(b:Person) WHERE b.born > a.born } "
     "RETURN a", []),
    ("MATCH (a:Person) WHERE EXISTS { (a)-[:KNOWS]->(b:Person) } RETURN b", [e501("b")]),
    ("MATCH (a:Person) WHERE EXISTS { (a)-[:KNOWS]->(b:Person) WHERE c.born > 1 } RETURN a",
     [e501("c")]),
    # Map projections read properties like p.key.
    ("MATCH (p:Person) RETURN p {.nme, .name, .*}", [e30x("E303", "nme", "p", "Person", "name")]),
    ("MATCH (p:Person) RETURN p {.name, total: q, born}", [e501("q"), e501("born")]),
    ("MATCH (p:Person) RETURN x {.name}", [e501("x")]),
    # Label predicates and label expressions.
    ("MATCH (n) WHERE n:Person OR n:Persn RETURN n",
     [("E201", "Unknown node label: :Persn, did you mean :Person?",
       (":Persn", ":Person", "Replace :Persn with :Person"))]),
    ("MATCH ()-[r]->() WHERE r:KNOWS|ACTED_IN RETURN r", []),
    ("MATCH ()-[r]->() WHERE r:KNOWS|ACTD_IN RETURN r",
     [("E211", "Unknown relationship type: :ACTD_IN, did you mean :ACTED_IN?",
       (":ACTD_IN", ":ACTED_IN", "Replace :ACTD_IN with :ACTED_IN"))]),
    ("MATCH (n:Person|Actor) RETURN n.stage_name, n.born", []),
    ("MATCH (n:Person|Actor) RETURN n.nme", [e30x("E303", "nme", "n", "Person", "name")]),
    # A negated label is not one the node carries.
    ("MATCH (n:Person&!Actor) RETURN n.stage_name",
     [e30x("E303", "stage_name", "n", "Person")]),
    ("MATCH (n:Person|Persn) RETURN n",
     [("E201", "Unknown node label: :Persn, did you mean :Person?",
       (":Persn", ":Person", "Replace :Persn with :Person"))]),
    ("MATCH (:Person)-[r:ACTED_IN|DIRECTD]->(:Movie) RETURN r.year",
     [("E211", "Unknown relationship type: :DIRECTD, did you mean :DIRECTED?",
       (":DIRECTD", ":DIRECTED", "Replace :DIRECTD with :DIRECTED")),
      e30x("E304", "year", "r", "ACTED_IN")]),
    # A named path in a pattern comprehension is bound inside it.
    ("MATCH (n:Person) RETURN [p = (n)-[:KNOWS]->() | length(p)] AS lengths", []),
    ("MATCH (n:Person) RETURN [p = (n)-[:KNOWS]->() | p] AS ps, p", [e501("p")]),
    # ORDER BY of a WITH sees the variables before it; WHERE sees the projection.
    ("MATCH (a:Person) WITH a.name AS name ORDER BY a.born RETURN name", []),
    ("MATCH (a:Person) WITH a.name AS name ORDER BY a.nme RETURN name",
     [e30x("E303", "nme", "a", "Person", "name")]),
    # ... and so does its WHERE; what comes after the WITH does not.
    ("MATCH (a:Person) WITH a.name AS name WHERE a.born > 1 RETURN name", []),
    ("MATCH (a:Person) WITH a.name AS name WHERE a.bron > 1 RETURN name",
     [e30x("E303", "bron", "a", "Person", "born")]),
    ("MATCH (a:Person) WITH a.name AS name WITH name WHERE a.born > 1 RETURN name", [e501("a")]),
    # Clauses of the dialect bind and are checked.
    ("LOAD CSV WITH HEADERS FROM 'file:///people.csv' AS row MERGE (p:Person {name: row.name})",
     []),
    ("LOAD CSV FROM 'file:///people.csv' AS row RETURN line", [e501("line")]),
    ("CALL db.labels() YIELD label WHERE label STARTS WITH 'P' RETURN label", []),
    ("CALL db.labels() YIELD label WHERE lbl STARTS WITH 'P' RETURN label", [e501("lbl")]),
]


@pytest.mark.parametrize("query, expected", CONSTRUCT_CASES)
def test_dialect_constructs(neo4j, query, expected):
    assert findings(neo4j.validate(query)) == expected


@pytest.mark.parametrize(
    "query, warned",
    [
        ("RETURN coll.sort([2, 1])", True),
        ("CYPHER 25 RETURN coll.sort([2, 1])", False),
        ("  cypher   25\nRETURN coll.sort([2, 1])", False),
        ("CYPHER 5 RETURN coll.sort([2, 1])", True),
    ],
)
def test_cypher25_functions_need_the_prefix(neo4j, query, warned):
    assert codes(neo4j.validate(query)) == (["W103"] if warned else [])


@pytest.mark.parametrize(
    "query, warned",
    [
        ("MATCH (n:Person|Actor) RETURN n", False),
        ("MATCH (n:!Person) RETURN n", True),
        ("MATCH (a:Person) WHERE COUNT { (a)-->() } > 1 RETURN a", False),
        ("MATCH (a:Person) RETURN COUNT { MATCH (a)-->(b) RETURN b } AS n", False),
    ],
)
def test_w201_with_label_expressions_and_subqueries(neo4j, query, warned):
    assert ("W201" in codes(neo4j.validate(query))) == warned


# ---------------------------------------------------------------------------
# Mistakes of generated queries: a second diagnostic after E101.

SQL_GROUPING = (
    "GROUP BY and HAVING are SQL, not Cypher: grouping is implicit (the items of RETURN or "
    "WITH that are not aggregates are the grouping keys); to filter on an aggregate, use "
    "WITH ... WHERE"
)

MISTAKE_CASES = [
    ("MATCH (p:Person) RETURN p.name, count(*) AS n\nGROUP BY p.name", "E711", SQL_GROUPING),
    ("MATCH (p:Person) WITH p, count(*) AS c HAVING c > 1 RETURN p", "E711", SQL_GROUPING),
    ("SELECT name FROM Person", "E712",
     "SELECT ... FROM is SQL, not Cypher: match a pattern with MATCH and return values with "
     "RETURN; for a value computed over other nodes use a COUNT { } or COLLECT { } subquery, "
     "or WITH and an aggregate"),
    ("MATCH (p:Person) WHERE p.born = (SELECT max(q.born) FROM Person q) RETURN p", "E712", None),
    ("MATCH (m:Movie) WHERE 'x' NOT IN m.tags RETURN m", "E713",
     "Cypher has no NOT IN operator: write NOT x IN list instead of x NOT IN list"),
    ("MATCH (m:Movie) WHERE m.title NOT IN ['a'] RETURN m", "E713", None),
    ("MATCH (m:Movie {title: 'Something''s Gotta Give'}) RETURN m", "E714",
     "A quote inside a Cypher string is escaped with a backslash, not doubled: write 'it\\'s' "
     "or \"it's\" instead of 'it''s'"),
    ("```cypher\nMATCH (n:Person) RETURN n\n```", "E715",
     "The query is wrapped in a Markdown code fence; send the Cypher text alone, "
     "without the fence"),
    ("Here is the query you asked for:\n\n```\nMATCH (n:Person) RETURN n\n```", "E716",
     "The text starts with prose, not with a Cypher clause; send only the query, without "
     "explanations or Markdown around it"),
    ("MATCH (n:Person) RETURN n\n\nThis query returns every person in the graph.", "E716",
     "The query is followed by prose; send only the query, without explanations around it"),
]


@pytest.mark.parametrize("query, code, message", MISTAKE_CASES)
def test_mistake_follows_the_syntax_error(neo4j, core, query, code, message):
    result = neo4j.validate(query)
    assert codes(result) == ["E101", code]
    second = result.diagnostics[1]
    assert second.severity == "error" and second.code_name
    if message is not None:
        assert second.message == message
    assert result.errors == result.syntax_errors == [d.message for d in result.diagnostics]
    assert not result.is_valid and result.fixed_query is None
    # The default dialect gives the syntax error alone, as before.
    assert codes(core.validate(query)) == ["E101"]


@pytest.mark.parametrize(
    "query",
    [
        "MATCH (n:Person RETURN n",
        # Near misses: an empty string, NOT IN after WHERE, a size() of a list,
        # a misspelt clause and query lines starting with keywords.
        "MATCH (n:Person) WHERE n.name = '' AND n.born = 'x' RETURN n)",
        "MATCH (n:Person) WHERE NOT n.name IN ['a'] RETURN n)",
        "MACTH (n:Person) RETURN n",
        "MATCH (n:Person)\nORDER BY the name of each person\nRETURN n",
        "MATCH (n:Person) RETURN n // this returns every person in the graph\n)",
    ],
)
def test_no_mistake_named_without_cause(neo4j, query):
    assert codes(neo4j.validate(query)) == ["E101"]


# ---------------------------------------------------------------------------
# The corpora: on every query that both dialects parse, the dialect adds no
# error that the core dialect does not give, apart from removed constructs.


def corpus(name):
    built = corpus_schemas()
    return [(built[r["database"]], r["cypher"]) for r in corpus_rows(name) if r["database"] in built]


def without_hint(message):
    return message.split(", did you mean ")[0]


@pytest.mark.parametrize("name", LLM_CORPORA)
def test_corpus_no_new_errors(name):
    rows = corpus(name)
    by_schema = collections.defaultdict(list)
    for schema, query in rows:
        by_schema[id(schema)].append((schema, query))
    added = collections.Counter()
    for group in by_schema.values():
        schema = group[0][0]
        queries = [q for _, q in group]
        core_results = Graphwarden(schema).validate_batch(queries)
        neo4j_results = Graphwarden(schema, dialect="neo4j").validate_batch(queries)
        for c, n in zip(core_results, neo4j_results):
            if c.syntax_errors:
                continue
            # The Neo4j dialect drops suggestions that are not safe, and with
            # them the hint at the end of the message.
            before = collections.Counter((d.code, without_hint(d.message)) for d in c.diagnostics)
            unbound = {d.message.split("'")[1] for d in c.diagnostics if d.code == "E501"}
            for d in n.diagnostics:
                if before[(d.code, without_hint(d.message))] > 0:
                    before[(d.code, without_hint(d.message))] -= 1
                elif d.code in ("E303", "E304") and d.message.split("'")[3] in unbound:
                    # ORDER BY of a WITH sees a variable the core dialect
                    # calls unbound, and reads its property.
                    continue
                else:
                    added[d.code] += 1
            assert not n.syntax_errors
    # Besides removed constructs, what Neo4j refuses when it compiles: these
    # corpora order a non-aggregating RETURN by an aggregate (E841), take
    # size() of a path (E803), order an aggregating RETURN by a variable it
    # does not project or read an unbound name in a property map (E501), and
    # add a variable that is not a grouping key to an aggregate (E843).
    assert set(added) <= {"E501", "E701", "E702", "E703", "E803", "E841", "E843"}, added
