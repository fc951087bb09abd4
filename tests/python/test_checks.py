"""Schema checks, expression checks and performance warnings, end to end.

Each case is (query, expected diagnostics in order); a diagnostic is
(code, message, suggestion) with suggestion (original, replacement,
description) or None.
"""

import pathlib
import subprocess
import sys
import unicodedata

import pytest
from hypothesis import given, settings, strategies as st

from _graphwarden import Graphwarden, Schema

ROOT = pathlib.Path(__file__).resolve().parents[2]

NODES = {
    "Person": ["name", "age"],
    "Movie": ["title", "year"],
    "Employee": ["salary", "name"],
}
RELS = {
    "ACTED_IN": ("Person", "Movie", ["role"]),
    "KNOWS": ("Person", "Person", ["since"]),
}


@pytest.fixture(scope="module")
def validator():
    return Graphwarden(Schema(NODES, RELS))


def findings(result):
    out = []
    for d in result.diagnostics:
        suggestion = None
        if d.suggestion_original is not None:
            suggestion = (d.suggestion_original, d.suggestion_replacement, d.suggestion_description)
        out.append((d.code, d.message, suggestion))
    return out


def label_fix(name, candidate):
    return (":" + name, ":" + candidate, "Replace :%s with :%s" % (name, candidate))


def property_fix(key, candidate):
    return (key, candidate, "Replace property '%s' with '%s'" % (key, candidate))


def e201(label, candidate=None, replacement=None):
    if candidate is None:
        return ("E201", "Unknown node label: :%s" % label, None)
    fix = label_fix(label, replacement or candidate)
    return ("E201", "Unknown node label: :%s, did you mean :%s?" % (label, candidate), fix)


def w103(function):
    message = "Unknown function %s(); if this is a user-defined function, ignore this warning"
    return ("W103", message % function, None)


def e401(rel_type, role, expected, labels):
    return (
        "E401",
        "Relationship :%s expects %s label :%s, but node has label(s): %s"
        % (rel_type, role, expected, labels),
        None,
    )


W101 = (
    "W101",
    "MATCH pattern contains disconnected parts that will produce a Cartesian product; "
    "add a relationship or shared variable to connect them",
    None,
)
W201 = (
    "W201",
    "MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the graph",
    None,
)
W202 = (
    "W202",
    "Variable-length relationship without an upper bound ([*] or [*n..]) may cause unbounded "
    "traversal",
    None,
)


def e602(context):
    return (
        "E602",
        "Aggregate function not allowed in %s context; aggregates are only valid in RETURN, "
        "WITH, or ORDER BY" % context,
        None,
    )


def e603(function, expected, count):
    return (
        "E603",
        "Function %s() expects %s argument(s), got %d" % (function, expected, count),
        None,
    )


def e601(function):
    return (
        "E601",
        "Aggregate function %s() received a string literal; expected a numeric expression"
        % function,
        None,
    )


SCHEMA_CASES = [
    (
        "MATCH (p:person) RETURN p",
        [e201("person", "Person")],
    ),
    ("MATCH (x:Organisation) RETURN x", [e201("Organisation")]),
    (
        "MATCH (p:Person {nme: 'x'}) RETURN p",
        [
            (
                "E301",
                "Unknown property 'nme' for node label :Person, did you mean .name?",
                property_fix("nme", "name"),
            )
        ],
    ),
    (
        "MATCH (p:Person:Ghost {nme: 'x'}) RETURN p",
        [
            e201("Ghost"),
            (
                "E301",
                "Unknown property 'nme' for node label :Person, did you mean .name?",
                property_fix("nme", "name"),
            ),
        ],
    ),
    ("MATCH (n {nme: 1}) RETURN n", [W201]),
    (
        "MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN m",
        [
            e401("ACTED_IN", "source", "Person", ":Movie"),
            e401("ACTED_IN", "target", "Movie", ":Person"),
        ],
    ),
    (
        "MATCH (p:Person)<-[:ACTED_IN]-(m:Movie) RETURN p",
        [
            e401("ACTED_IN", "source", "Person", ":Movie"),
            e401("ACTED_IN", "target", "Movie", ":Person"),
        ],
    ),
    ("MATCH (m:Movie)-[:ACTED_IN]-(p:Person) RETURN m", []),
    (
        "MATCH (p:Person:Employee)-[:ACTED_IN]->(m:Movie:Employee) RETURN m",
        [],
    ),
    (
        "MATCH (e:Employee:Ghost)-[:ACTED_IN|KNOWS]->(m:Movie) RETURN m",
        [
            e201("Ghost"),
            e401("ACTED_IN", "source", "Person", ":Employee, :Ghost"),
            e401("KNOWS", "source", "Person", ":Employee, :Ghost"),
            e401("KNOWS", "target", "Person", ":Movie"),
        ],
    ),
    ("MATCH (x:Ghost)-[:ACTED_IN]->(m:Movie) RETURN m", [e201("Ghost")]),
    (
        "MATCH (p:Person) RETURN p.nme",
        [
            (
                "E303",
                "Unknown property 'nme' on variable 'p' with label :Person, did you mean .name?",
                property_fix("nme", "name"),
            )
        ],
    ),
    (
        "MATCH (n:Person) MATCH (n:Employee) RETURN n.salary",
        [("E303", "Unknown property 'salary' on variable 'n' with label :Person", None)],
    ),
    (
        "MATCH (n:Person) WITH n AS m RETURN m.nme",
        [
            (
                "E303",
                "Unknown property 'nme' on variable 'm' with label :Person, did you mean .name?",
                property_fix("nme", "name"),
            )
        ],
    ),
    (
        "MATCH ()-[r:ACTED_IN]->() RETURN r.rol",
        [
            W201,
            (
                "E304",
                "Unknown property 'rol' on variable 'r' with relationship type :ACTED_IN, "
                "did you mean .role?",
                property_fix("rol", "role"),
            ),
        ],
    ),
    (
        "MATCH (n:Person) SET n:Persn",
        [
            (
                "E202",
                "Unknown node label in SET: :Persn, did you mean :Person?",
                label_fix("Persn", "Person"),
            )
        ],
    ),
    (
        "MATCH (n:Person) REMOVE n:Persn",
        [
            (
                "E203",
                "Unknown node label in REMOVE: :Persn, did you mean :Person?",
                label_fix("Persn", "Person"),
            )
        ],
    ),
    (
        "MATCH (p:Person) SET p.address.city = 1",
        [
            ("E303", "Unknown property 'address' on variable 'p' with label :Person", None),
            ("E303", "Unknown property 'city' on variable 'p' with label :Person", None),
        ],
    ),
    (
        "MATCH (p:Person) REMOVE p.nme",
        [
            (
                "E303",
                "Unknown property 'nme' on variable 'p' with label :Person, did you mean .name?",
                property_fix("nme", "name"),
            )
        ],
    ),
    (
        "MATCH (a:Person)-[:ACTD_IN]->(m:Movie) RETURN m",
        [
            (
                "E211",
                "Unknown relationship type: :ACTD_IN, did you mean :ACTED_IN?",
                label_fix("ACTD_IN", "ACTED_IN"),
            )
        ],
    ),
    (
        "MATCH (a:Person)-[:ACTED_IN {rol: 'x'}]->(m:Movie) RETURN m",
        [
            (
                "E302",
                "Unknown property 'rol' for relationship type :ACTED_IN, did you mean .role?",
                property_fix("rol", "role"),
            )
        ],
    ),
    # The same name reached twice gives two diagnostics.
    (
        "MATCH (a:Persn), (a:Persn) RETURN a",
        [e201("Persn", "Person")] * 2,
    ),
    # Names written in backticks are declared names too.
    ("MATCH (p:`Person` {`name`: 'x'})-[:`ACTED_IN`]->(:Movie) RETURN p.`age`", []),
]


@pytest.mark.parametrize("query, expected", SCHEMA_CASES)
def test_schema_checks(validator, query, expected):
    assert findings(validator.validate(query)) == expected


def test_ties_go_to_the_first_name_in_sorted_order():
    result = Graphwarden(Schema({"Pot": [], "Pet": []}, {})).validate("MATCH (x:Pat) RETURN x")
    assert findings(result) == [
        ("E201", "Unknown node label: :Pat, did you mean :Pet?", label_fix("Pat", "Pet"))
    ]


EXPRESSION_CASES = [
    ("RETURN toUpper('a')", []),
    (
        "RETURN myFunc(1)",
        [w103("myFunc")],
    ),
    ("RETURN apoc.coll.sum([1, 2])", [w103("apoc.coll.sum")]),
    ("RETURN substring('abc')", [e603("substring", "2-3", 1)]),
    ("RETURN rand(1)", [e603("rand", "0", 1)]),
    ("RETURN coalesce()", [e603("coalesce", "at least 1", 0)]),
    ("RETURN toLower('a', 'b')", [e603("toLower", "1", 2)]),
    ("RETURN count(*)", []),
    ("UNWIND [1] AS a UNWIND [2] AS b RETURN count(a, b)", [e603("count", "1", 2)]),
    (
        "RETURN toLower(DISTINCT 'A')",
        [
            (
                "W104",
                "DISTINCT is used with non-aggregate function toLower(); DISTINCT only has meaning "
                "with aggregate functions",
                None,
            )
        ],
    ),
    ("UNWIND [1] AS x RETURN count(DISTINCT x)", []),
    ("RETURN sum('5'), avg('1', 2)", [e601("sum"), e603("avg", "1", 2), e601("avg")]),
    ("RETURN max('a')", []),
    # Function checks come before the arguments are walked.
    (
        "RETURN SUM(nope)",
        [("E501", "Variable 'nope' is not bound in this scope", None)],
    ),
    ("MATCH (n:Person) WHERE count(n) > 1 RETURN n", [e602("MATCH WHERE")]),
    ("OPTIONAL MATCH (n:Person) WHERE n.age > max(n.age) RETURN n", [e602("MATCH WHERE")]),
    ("MATCH (n:Person) WITH n, count(*) AS c WHERE c > 1 RETURN n", []),
    ("MATCH (n:Person) SET n.age = sum(n.age) + count(n)", [e602("SET")]),
    ("MATCH (n:Person) SET n += {age: collect(n.age)}", [e602("SET")]),
    ("MATCH (n:Person) DETACH DELETE head(collect(n))", [e602("DELETE")]),
    ("MATCH (n:Person) WHERE size([x IN collect(n) | x]) > 0 RETURN n", []),
    (
        "MATCH (n:Person) RETURN n SKIP 1.5 LIMIT 'ten'",
        [
            ("E614", "SKIP expression must be an integer, got a float literal", None),
            ("E611", "LIMIT expression must be an integer, got a string literal", None),
        ],
    ),
    (
        "MATCH (n:Person) WITH n SKIP true LIMIT null RETURN n",
        [
            ("E612", "SKIP expression must be an integer, got a boolean literal", None),
            ("E613", "LIMIT expression must be an integer, got NULL", None),
        ],
    ),
    ("MATCH (n:Person) RETURN n LIMIT $max", []),
    ("MATCH (n:Person) RETURN n LIMIT -1", []),
    # Names are looked up in any letter case, the longest known one too;
    # a longer name is no known function.
    ("RETURN PERCENTILEDISC('a', 0.5)", [e601("PERCENTILEDISC")]),
    ("RETURN percentileDiscrete(1)", [w103("percentileDiscrete")]),
    ("RETURN percentileDis(1)", [w103("percentileDis")]),
    ("MATCH (n:Person) WHERE CoUnT(n) > 1 RETURN n", [e602("MATCH WHERE")]),
]


@pytest.mark.parametrize("query, expected", EXPRESSION_CASES)
def test_expression_checks(validator, query, expected):
    assert findings(validator.validate(query)) == expected


PERFORMANCE_CASES = [
    ("MATCH (a:Person), (b:Movie) RETURN a, b", [W101]),
    ("MATCH (a:Person), (a)-[:ACTED_IN]->(m:Movie) RETURN m", [W201]),
    ("MATCH (a:Person), (b:Movie), (c:Person) RETURN a", [W101]),
    ("MATCH (a:Person)-[r:KNOWS]->(b:Person), ()-[r]->() RETURN a", [W201]),
    ("MATCH (a:Person) MATCH (b:Movie), (a)-[:ACTED_IN]->(c:Movie) RETURN a", [W101, W201]),
    ("MATCH (n) RETURN n", [W201]),
    ("MATCH (n) WHERE n.x = 1 RETURN n", []),
    ("MATCH (n:Person)-->(m) RETURN n", [W201]),
    ("OPTIONAL MATCH (n) RETURN n", [W201]),
    ("MATCH (a:Person)-[:KNOWS*]->(b:Person) RETURN b", [W202]),
    ("MATCH (a:Person)-[:KNOWS*2..]->(b:Person) RETURN b", [W202]),
    ("MATCH (a:Person)-[:KNOWS*..3]->(b:Person) RETURN b", []),
    ("MATCH (a:Person)-[:KNOWS*3]->(b:Person) RETURN b", []),
    ("MATCH (a:Person)-[:KNOWS*1..3]->(b:Person) RETURN b", []),
    ("MATCH (a:Person)-[:KNOWS*]->(b:Person)-[:KNOWS*]->(c:Person) RETURN c", [W202, W202]),
    ("CREATE (a)-[:KNOWS*]->(b), (c)", []),
    ("MERGE (a)-[:KNOWS]->(b)", []),
    ("MATCH (a:Person) WHERE exists { (a)-->() } RETURN a", []),
    ("MATCH (n), (m) RETURN n", [W101, W201]),
]


@pytest.mark.parametrize("query, expected", PERFORMANCE_CASES)
def test_performance_warnings(validator, query, expected):
    result = validator.validate(query)
    assert findings(result) == expected
    assert result.is_valid


FIX_CASES = [
    ("MATCH (p:Persn) RETURN p", "MATCH (p:Person) RETURN p"),
    (
        "MATCH (a:Persn)-[:ACTD_IN]->(m:Movie) RETURN m.titel",
        "MATCH (a:Person)-[:ACTED_IN]->(m:Movie) RETURN m.title",
    ),
    ("MATCH (p:Person {nme: 'x'}) RETURN p.nme", "MATCH (p:Person {name: 'x'}) RETURN p.name"),
    ("MATCH (n:Person) SET n:Persn", "MATCH (n:Person) SET n:Person"),
    ("MATCH (n:Person) REMOVE n:employee", "MATCH (n:Person) REMOVE n:Employee"),
    ("MATCH ()-[r:ACTED_IN]->() RETURN r.rol", "MATCH ()-[r:ACTED_IN]->() RETURN r.role"),
    ("MATCH (p:`Persn`) RETURN p", "MATCH (p:Person) RETURN p"),
    ("MATCH (x:Organisation) RETURN x", None),
    ("MATCH (p:Persn) RETURN q", None),
]


@pytest.mark.parametrize("query, fixed", FIX_CASES)
def test_fixed_query(validator, query, fixed):
    result = validator.validate(query)
    assert not result.is_valid
    assert result.fixed_query == fixed
    if fixed is not None:
        assert validator.validate(fixed).errors == []


def test_non_ascii_labels_are_suggested_in_backticks():
    validator = Graphwarden(Schema({"Straße": ["länge"], "Οδός": []}, {}))
    query = "MATCH (s:STRASSE), (o:`ΟΔΟΣ`) WHERE s.`LÄNGE` > 1 RETURN s, o"
    result = validator.validate(query)
    assert findings(result) == [
        e201("STRASSE", "Straße", "`Straße`"),
        e201("`ΟΔΟΣ`", "Οδός", "`Οδός`"),
        W101,
    ]
    fixed_text = query.replace("STRASSE", "`Straße`").replace("ΟΔΟΣ", "Οδός")
    assert result.fixed_query == fixed_text
    fixed = validator.validate(result.fixed_query)
    assert findings(fixed) == [
        (
            "E303",
            "Unknown property '`LÄNGE`' on variable 's' with label :`Straße`, "
            "did you mean .länge?",
            property_fix("`LÄNGE`", "`länge`"),
        ),
        W101,
    ]


# ---------------------------------------------------------------------------
# The suggestion search against a reference written with Python's own str.lower.


def reference_closest(name, candidates):
    a = name.lower().encode()
    best, best_distance = None, 4
    for candidate in candidates:
        b = candidate.lower().encode()
        if abs(len(a) - len(b)) > 3:
            continue
        prev = list(range(len(b) + 1))
        for i in range(1, len(a) + 1):
            cur = [i] + [0] * len(b)
            for j in range(1, len(b) + 1):
                cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1]))
            prev = cur
        if prev[-1] < best_distance:
            best, best_distance = candidate, prev[-1]
    return best


NAME = st.text(alphabet="aAbBsSσςΣİiıIßẞÄäKk\u212a\u0307.", min_size=1, max_size=6)


@settings(max_examples=300, deadline=None)
@given(name=NAME, labels=st.sets(NAME, min_size=1, max_size=5))
def test_suggestions_match_a_reference_search(name, labels):
    result = Graphwarden(Schema({label: [] for label in labels}, {})).validate(
        "MATCH (x:`%s`) RETURN x" % name
    )
    if name in labels:
        assert findings(result) == []
        return
    candidate = reference_closest(name, sorted(labels, key=lambda s: s.encode()))
    hint = "" if candidate is None else ", did you mean :%s?" % candidate
    [diagnostic] = result.diagnostics
    assert diagnostic.message == "Unknown node label: :`%s`%s" % (name, hint)


# ---------------------------------------------------------------------------
# The generated case tables


@pytest.mark.skipif(
    "Unicode %s)" % unicodedata.unidata_version
    not in (ROOT / "src/util/unicode_lower_table.inc").read_text(encoding="utf-8"),
    reason="the committed case tables were generated from another Unicode version",
)
def test_case_tables_are_up_to_date():
    subprocess.run(
        [sys.executable, str(ROOT / "tools/gen_unicode_lower.py"), "--check"], check=True
    )
