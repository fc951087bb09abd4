"""The Neo4j dialect's compile-time checks: what Neo4j refuses before it runs
a query (E8xx, and E501 for names a pattern predicate introduces), held
against the default dialect, which reports none of it."""

import collections
import json

import pytest

from _graphwarden import Graphwarden, Schema
from conftest import corpus_rows


@pytest.fixture(scope="module")
def neo4j():
    return Graphwarden(Schema({}, {}), dialect="neo4j")


@pytest.fixture(scope="module")
def core():
    return Graphwarden(Schema({}, {}))


def new_codes(result):
    return sorted({d.code for d in result.diagnostics
                   if d.code.startswith("E8") or "predicate" in d.message})


REFUSED = [
    # A variable used as two kinds of thing.
    ("MATCH ()-[r]-() MATCH (r) RETURN r", "E801"),
    ("MATCH ()-[r]-(r) RETURN r", "E801"),
    ("MATCH (r) MATCH ()-[r]-() RETURN r", "E801"),
    ("WITH 'foo' AS n MATCH (n) RETURN n", "E801"),
    ("WITH [10] AS r MATCH ()-[r]-() RETURN r", "E801"),
    ("MATCH r = ()-[*]->() MATCH (r) RETURN r", "E801"),
    ("MATCH r = ()-[]-(), (r) RETURN r", "E801"),
    ("MATCH ()-[r]-() CREATE (r)-[:T]->()", "E801"),
    # A name bound twice.
    ("MATCH p = (p)-[]-() RETURN p", "E802"),
    ("MATCH (p)-[]-(), p = ()-[]-() RETURN p", "E802"),
    ("MATCH (p) MATCH p = ()-[]-() RETURN p", "E802"),
    ("WITH 123 AS p MATCH p = ()-[]-() RETURN p", "E802"),
    ("MATCH (a) CREATE (a)", "E802"),
    ("MATCH (a) CREATE (a:Label)-[:T]->()", "E802"),
    ("MATCH (a)-[r]->(b) MERGE (a)-[r]->(b)", "E802"),
    ("CALL db.labels() YIELD a, b AS a RETURN a", "E802"),
    ("WITH 1 AS x UNWIND [1, 2] AS x RETURN x", "E802"),
    # Arguments of a certain wrong type.
    ("MATCH p = (a)-->() RETURN labels(p)", "E803"),
    ("MATCH (n) RETURN type(n)", "E803"),
    ("RETURN properties([true, false])", "E803"),
    ("MATCH ()-[r]->() RETURN length(r)", "E803"),
    ("MATCH p = ()-[*]->() RETURN size(p)", "E803"),
    ("MATCH (n) RETURN nodes(n)", "E803"),
    ("WITH 1 AS x RETURN x.num", "E803"),
    ("RETURN 123 AND true", "E803"),
    ("RETURN NOT {a: 1}", "E803"),
    ("RETURN 1 IN 'foo'", "E803"),
    ("RETURN true + 1", "E803"),
    ("RETURN 'a' * 2", "E803"),
    ("RETURN -'a'", "E803"),
    ("RETURN single(x IN [false, true] WHERE x % 2 = 0)", "E803"),
    ("MATCH (n) WHERE (n) RETURN n", "E803"),
    ("MATCH (n) DELETE 1 + 1", "E803"),
    # CREATE and MERGE patterns, parameters as property maps.
    ("CREATE ()-[:A|B]->()", "E811"),
    ("CREATE ()-[]->()", "E811"),
    ("MERGE (a)-[:A|B]->(b)", "E811"),
    ("CREATE (a)-[:R]-(b)", "E812"),
    ("CREATE (a)-[:R*2]->(b)", "E813"),
    ("MERGE (a)-[:R*]->(b)", "E813"),
    ("MATCH (n $param) RETURN n", "E814"),
    ("MERGE (n:Label $param)", "E814"),
    # SKIP and LIMIT.
    ("MATCH (n) RETURN n LIMIT -1", "E821"),
    ("MATCH (n) RETURN n SKIP -2", "E821"),
    ("MATCH (n) RETURN n LIMIT n.count", "E822"),
    # Projections.
    ("RETURN 1 AS a UNION RETURN 2 AS b", "E831"),
    ("MATCH (a) WITH a, count(*) RETURN a", "E832"),
    ("RETURN *", "E833"),
    ("MATCH (n) RETURN n.a ORDER BY max(n.b)", "E841"),
    ("MATCH (n) WITH n.a AS a ORDER BY count(n) RETURN a", "E841"),
    ("MATCH (n) RETURN [x IN [1, 2] | count(*)]", "E841"),
    ("MATCH (n) RETURN count(count(*))", "E842"),
    # A pattern predicate introduces no variables.
    ("MATCH (n) WHERE (n)-[r]->() RETURN n", "E501"),
    # After DISTINCT or an aggregate only what is projected is in scope.
    ("MATCH (a)-->(b) RETURN a.name, count(b) ORDER BY a.born", "E501"),
    ("MATCH (a) RETURN DISTINCT a.name ORDER BY a.age", "E501"),
    ("MATCH (a) WITH DISTINCT a.name AS name WHERE a.age > 1 RETURN name", "E501"),
    ("MATCH (a) WITH a.x AS x, count(*) AS c ORDER BY sum(a.y) RETURN x", "E501"),
    # Names read in property maps and written by SET must be bound.
    ("CREATE (b {name: missing})", "E501"),
    ("MATCH (p)-[:R {roles: roles}]->(m) RETURN roles", "E501"),
    ("MERGE (n) ON CREATE SET x.num = 1", "E501"),
    # A CALL subquery sees only what it imports.
    ("MATCH (n) CALL { MATCH (m) RETURN n.x AS y } RETURN y", "E501"),
    ("MATCH (n), (k) CALL (k) { RETURN n.x AS y } RETURN y", "E501"),
    # One relationship twice in a MATCH; a label deleted.
    ("MATCH (a)-[r]->()-[r]->(a) RETURN r", "E804"),
    ("MATCH (a)-[r]->(), ()-[r]->(a) RETURN r", "E804"),
    ("MATCH (n) DELETE n:Person", "E805"),
    ("CREATE (a)<-[:R]->(b)", "E812"),
    ("RETURN count(rand())", "E822"),
    # Clauses that cannot stand together.
    ("RETURN 1 AS a UNION RETURN 2 AS a UNION ALL RETURN 3 AS a", "E834"),
    ("MATCH (n) WHERE EXISTS { MATCH (n)-->(m) SET m.x = 1 } RETURN n", "E834"),
    # Grouping keys beside an aggregate.
    ("MATCH (a)-->(b) RETURN a.x + count(b)", "E843"),
    ("MATCH (a)-->(b) RETURN a.x + b.y, a.x + b.y + count(*)", "E843"),
    ("MATCH (a)-->(b) WITH a, b.x + count(*) AS c RETURN c", "E843"),
    ("MATCH (a)-->(b) RETURN a.x + b.y, count(*) AS c ORDER BY a.x + b.y + count(*)", "E843"),
    # Literals.
    ("RETURN 9223372036854775808", "E851"),
    ("RETURN -9223372036854775809", "E851"),
    ("RETURN 0x8000000000000000", "E851"),
    ("RETURN -0o1000000000000000000001", "E851"),
    ("RETURN 1.34E999", "E852"),
    ("RETURN '\\uH'", "E853"),
    ("RETURN 'caf\\u00e'", "E853"),
    ("RETURN 'a' =~ '\\d+'", "E854"),
]


@pytest.mark.parametrize("query, code", REFUSED)
def test_refused_in_neo4j_only(neo4j, core, query, code):
    result = neo4j.validate(query)
    assert code in [d.code for d in result.diagnostics if d.severity == "error"], result.diagnostics
    assert not result.is_valid
    assert not any(d.code.startswith("E8") for d in core.validate(query).diagnostics)


ACCEPTED = [
    "MATCH (a)-[r]->(b) MATCH (a)-[r]->(c) RETURN c",
    "MATCH (n) WITH n MATCH (n)-->(m) RETURN m",
    "MATCH (a) CREATE (a)-[:T]->(b:B {x: 1})",
    "CREATE (a:A)-[:T]->(a)",
    "MERGE (a)-[:R]-(b)",
    "MATCH (a)-[r1]->()-[r2]->(b) WITH [r1, r2] AS rs LIMIT 1 MATCH (a)-[rs*]->(b) RETURN a",
    "MATCH p = (a)-->() RETURN length(p), nodes(p), labels(a)",
    "WITH {k: 1} AS m RETURN m.k, keys(m), properties(m)",
    "RETURN 'a' + 1, [1] + true, 1 + 2.0, null AND true, 2 ^ 3",
    "MATCH (n) WITH n.a AS a, count(*) AS c ORDER BY a, count(*) RETURN a, c",
    "MATCH (n) RETURN n LIMIT $limit",
    "MATCH (n) RETURN n SKIP 0 LIMIT toInteger(ceil(1.7))",
    "RETURN 1 AS a UNION RETURN 2 AS a",
    "MATCH (a) WITH a.name AS name, count(*) AS c ORDER BY a.name RETURN name, c",
    "MATCH (a)-[r]->(c) OPTIONAL MATCH (a)-[s]->(c) WITH c WHERE s IS NULL RETURN c",
    "MATCH (n) WHERE (n)-->() RETURN [(n)-[r]->(m) | m] AS ms",
    "UNWIND [1, 2] AS x CALL { WITH x UNWIND [x] AS y RETURN y } RETURN y",
    "MATCH () CREATE () WITH * CREATE ()",
    "RETURN -9223372036854775808, 9223372036854775807, 0x7FFFFFFFFFFFFFFF, -0x8000000000000000",
    "RETURN 1.7e308, 'tab\\there \\u00e9 \\\\d \\'q\\' \\\"'",
    "MATCH (a)-->(b) RETURN a, a.x + count(b), a.name, a.name + count(*)",
    "MATCH (a)-->(b) RETURN a.name AS name, count(b) AS c ORDER BY a.name, c",
    "MATCH (a) RETURN DISTINCT a.name ORDER BY a.name",
    "MATCH (a) WITH DISTINCT a WHERE a.age > 1 RETURN a",
    "MATCH (a)-->(b) WITH a, count(b) AS c WHERE c > 1 RETURN a, [x IN [c] | x + a.y]",
    "MATCH (n) CALL (n) { RETURN n.x AS y } RETURN y",
    "MATCH (n) CALL { WITH n RETURN n.x AS y } RETURN y",
    "MATCH (n) CALL (*) { RETURN n.x AS y } RETURN y",
    "MATCH (a) CREATE (a)-[:R]->(b {name: a.name})",
    "MATCH (a) MERGE (a)-[:R]->(b) ON CREATE SET b.x = a.x",
    "RETURN 1 AS x UNION ALL RETURN 2 AS x UNION ALL RETURN 3 AS x",
    "MATCH (n) DETACH DELETE n",
]


@pytest.mark.parametrize("query", ACCEPTED)
def test_accepted(neo4j, query):
    assert new_codes(neo4j.validate(query)) == []


LOCATED = [
    # (query, code, the text the finding points at, where it starts: the
    # last occurrence of this marker)
    ("MATCH ()-[r]-() MATCH (r) RETURN r", "E801", "(r)", "(r)"),
    ("MATCH (a) CREATE (a)", "E802", "(a)", "(a)"),
    ("CALL db.labels() YIELD a, b AS a RETURN a", "E802", "a", "a RETURN"),
    ("UNWIND [1] AS x UNWIND [2] AS x RETURN x", "E802", "x", "x RETURN"),
    ("MATCH (n) RETURN type(n)", "E803", "n", "n"),
    ("RETURN 1 IN 'foo'", "E803", "'foo'", "'foo'"),
    ("MATCH (a)-[r]->()-[r]->(a) RETURN r", "E804", "-[r]->", "-[r]->"),
    ("RETURN 1 AS a UNION RETURN 2 AS b", "E831", "RETURN 2 AS b", "RETURN 2"),
    ("RETURN *", "E833", "RETURN *", "RETURN"),
    ("MATCH (n) WHERE (n)-[r]->() RETURN n", "E501", "-[r]->", "-[r]"),
    ("MATCH (a)-->(b) RETURN a.name, count(b) ORDER BY a.born", "E501", "a", "a.born"),
    ("MATCH (n) SET x.num = 1", "E501", "x", "x.num"),
    ("MATCH (a)-->(b) RETURN a.x + count(b)", "E843", "a.x", "a.x"),
    # Operands inside an operator chain: the innermost expression with a place.
    ("RETURN NOT 0", "E803", "NOT 0", "NOT"),
    ("MATCH (a)-->(b) RETURN a.x + b.y, a.x + b.y + count(*)", "E843",
     "a.x + b.y + count(*)", "a.x + b.y + count"),
    ("RETURN -9223372036854775809", "E851", "9223372036854775809", "92"),
    ("RETURN 'x\\q'", "E854", "'x\\q'", "'x"),
]


# The escape quoted in the message is the backslash and the whole character
# after it, never half of a multi-byte character.
@pytest.mark.parametrize("character", ["á", "€", "😀"])
def test_invalid_escape_quotes_whole_character(neo4j, character):
    result = neo4j.validate(f"RETURN 'a\\{character}b'")
    [d] = [d for d in result.diagnostics if d.code == "E854"]
    assert f"'\\{character}'" in d.message
    assert json.loads(result.to_json())["errors"] == [d.message]


@pytest.mark.parametrize("query, code, text, marker", LOCATED)
def test_findings_point_at_their_text(neo4j, query, code, text, marker):
    [d] = [d for d in neo4j.validate(query).diagnostics if d.code == code]
    assert (d.start, query[d.start:d.end]) == (query.rindex(marker), text)
    assert (d.line, d.column) == (1, d.start + 1)


def test_findings_are_errors_with_text(neo4j):
    result = neo4j.validate("MATCH ()-[r]-() MATCH (r) RETURN r")
    [d] = [d for d in result.diagnostics if d.code == "E801"]
    assert d.severity == "error"
    assert "'r'" in d.message and "relationship" in d.message
    assert d.message in result.errors


# ---------------------------------------------------------------------------
# The compatibility kit's scenarios: which error name each code reports.

TCK_ERRORS = {
    "UndefinedVariable": {"E501"},
    "ColumnNameConflict": {"E502"},
    "UnexpectedSyntax": {"E101", "E702", "E703"},
    "InvalidNumberLiteral": {"E101"},
    "InvalidUnicodeCharacter": {"E101"},
    "InvalidNumberOfArguments": {"E603"},
    "UnknownFunction": {"W103"},
    "InvalidAggregation": {"E602", "E841"},
    "VariableTypeConflict": {"E801"},
    "VariableAlreadyBound": {"E802"},
    "InvalidArgumentType": {"E803", "E611", "E612", "E613", "E614"},
    "NoSingleRelationshipType": {"E811"},
    "RequiresDirectedRelationship": {"E812"},
    "CreatingVarLength": {"E813"},
    "InvalidParameterUse": {"E814"},
    "NegativeIntegerArgument": {"E821"},
    "NonConstantExpression": {"E822"},
    "DifferentColumnsInUnion": {"E831"},
    "NoExpressionAlias": {"E832"},
    "NoVariablesInScope": {"E833"},
    "NestedAggregation": {"E842"},
    "AmbiguousAggregationExpression": {"E843"},
    "RelationshipUniquenessViolation": {"E804"},
    "InvalidDelete": {"E805"},
    "InvalidClauseComposition": {"E834"},
    "IntegerOverflow": {"E851"},
    "FloatingPointOverflow": {"E852"},
    "InvalidUnicodeLiteral": {"E853"},
    # The range of a variable-length relationship does not parse.
    "InvalidRelationshipPattern": {"E101"},
}
SCHEMA_FINDINGS = ("E2", "E3", "E4")


def tck_scenarios():
    return corpus_rows("opencypher_tck_scenarios.jsonl")


def test_tck_scenarios(neo4j):
    clean = caught = 0
    outcomes = collections.Counter()
    for scenario in tck_scenarios():
        outcomes[scenario["outcome"]] += 1
        result = neo4j.validate(scenario["cypher"])
        if scenario["outcome"] == "success":
            clean += not any(d.severity == "error" and not d.code.startswith(SCHEMA_FINDINGS)
                             for d in result.diagnostics)
        elif scenario["outcome"] == "compile-time error":
            wanted = TCK_ERRORS.get(scenario["error"], set())
            caught += bool(wanted & {d.code for d in result.diagnostics})
    assert outcomes["success"] == 3185 and outcomes["compile-time error"] == 600
    assert clean >= 3185
    assert caught >= 589
