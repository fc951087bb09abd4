"""Properties that hold for every input, checked with generated inputs.

- schemas survive their JSON and dict forms whatever their names hold;
- validate and parse_query never raise for any text, and agree on whether
  the text parses;
- every generated query parses and validates cleanly against its schema;
- an auto-corrected query differs from the query only where a fix applies.
"""

from __future__ import annotations

import json
import os
import re

from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

from _graphwarden import CypherGenerator, Graphwarden, Schema, parse_query

# Modest example counts keep the suite quick; GRAPHWARDEN_PROPERTIES=thorough
# runs many more when hunting. The profile is applied to the tests of this
# file only.
settings.register_profile(
    "graphwarden-quick",
    max_examples=80,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)
settings.register_profile(
    "graphwarden-thorough",
    max_examples=5000,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],
)
profile = settings.get_profile(
    "graphwarden-" + os.environ.get("GRAPHWARDEN_PROPERTIES", "quick"))


def canonical(schema: Schema):
    """Everything a schema holds, in a form that compares by content."""
    return (
        {label: sorted(schema.node_properties(label)) for label in schema.node_labels()},
        {
            rel: (schema.rel_endpoints(rel), sorted(schema.rel_properties(rel)))
            for rel in schema.rel_types()
        },
    )


# ---------------------------------------------------------------------------
# Schema round trips

# Any Unicode scalar value a Python str can encode to UTF-8 (everything but
# lone surrogates), with quotes, backslashes and control characters drawn
# often.
any_name = st.text(
    alphabet=st.one_of(
        st.sampled_from('"\\\'`\x00\x01\x1f\x7f\n\r\t\b\f /:{}[],'),
        st.characters(blacklist_categories=("Cs",)),
    ),
    max_size=8,
)

schema_dicts = st.fixed_dictionaries(
    {
        "nodes": st.dictionaries(any_name, st.lists(any_name, max_size=3), max_size=4),
        "relationships": st.dictionaries(
            any_name,
            st.tuples(any_name, any_name, st.lists(any_name, max_size=3)),
            max_size=4,
        ),
    }
)


@profile
@given(schema_dicts)
def test_schema_survives_json_and_dict(d):
    schema = Schema(d["nodes"], d["relationships"])
    expected = (
        {label: sorted(set(props)) for label, props in d["nodes"].items()},
        {rel: ((s, t), sorted(set(props))) for rel, (s, t, props) in d["relationships"].items()},
    )
    assert canonical(schema) == expected
    assert canonical(Schema.from_json(schema.to_json())) == expected
    assert canonical(Schema.from_dict(schema.to_dict())) == expected
    # Member order may differ between two schemas, the text length may not.
    assert len(Schema.from_json(schema.to_json()).to_json()) == len(schema.to_json())


# ---------------------------------------------------------------------------
# validate and parse_query agree on arbitrary text

SCHEMA = Schema(
    {
        "Person": ["name", "age", "email"],
        "Movie": ["title", "released"],
        "Company": ["name"],
    },
    {
        "ACTED_IN": ("Person", "Movie", ["roles"]),
        "WORKS_AT": ("Person", "Company", ["since"]),
        "KNOWS": ("Person", "Person", []),
    },
)

# Pieces of Cypher, so that generated texts reach far into the grammar
# instead of failing on the first character.
TOKENS = [
    "MATCH", "OPTIONAL MATCH", "WHERE", "RETURN", "WITH", "UNWIND", "AS", "CREATE", "MERGE",
    "SET", "DELETE", "DETACH", "REMOVE", "ORDER BY", "SKIP", "LIMIT", "DISTINCT", "UNION",
    "CALL", "YIELD", "AND", "OR", "NOT", "XOR", "IN", "IS NULL", "CASE", "WHEN", "THEN",
    "ELSE", "END", "COUNT", "EXISTS", "COLLECT", "(", ")", "[", "]", "{", "}", ",", ":",
    ".", "|", "-", "->", "<-", "--", "*", "..", "=", "<>", "<", ">=", "+", "/", "%", "^",
    "=~", "$p", "n", "m", "r", "x", "p", ":Person", ":Persn", ":Movie", ":ACTED_IN",
    ":ACTD_IN", ":KNOWS", "name", "nme", "title", "count(*)", "size", "toUpper", "'str'",
    '"s"', "1", "2.5", "-3", "0x1F", "true", "null", "`q b`", "//c\n", "/*c*/", "\n", ";",
]

cypherish = st.one_of(
    st.lists(st.sampled_from(TOKENS), max_size=25).map(" ".join),
    st.lists(st.sampled_from(TOKENS), max_size=25).map("".join),
    st.text(max_size=60).filter(lambda s: not any("\ud800" <= c <= "\udfff" for c in s)),
)


@profile
@given(cypherish)
def test_validate_and_parse_query_agree(query):
    gw = Graphwarden(SCHEMA)
    result = gw.validate(query)
    info = parse_query(query)
    has_e101 = any(d.code == "E101" for d in result.diagnostics)
    assert info.is_valid == (not has_e101)
    assert bool(info) == info.is_valid
    if has_e101:
        assert result.syntax_errors and not result.is_valid
        assert info.errors
    else:
        assert not result.syntax_errors and not info.errors
    # The JSON reads back as the dict, without the diagnostics' absent parts.
    expected = result.to_dict()
    expected["diagnostics"] = [
        {k: v for k, v in d.items() if v is not None} for d in expected["diagnostics"]
    ]
    assert json.loads(result.to_json()) == expected
    assert expected["is_valid"] == result.is_valid


# ---------------------------------------------------------------------------
# Generated queries are clean

KEYWORDS = set(
    "ALL AND ANY AS ASC ASCENDING BY CALL CASE CONTAINS COUNT CREATE DELETE DESC DESCENDING "
    "DETACH DISTINCT DO DROP ELSE END ENDS EXISTS FALSE FOREACH FOR FROM IN IS LIMIT MATCH "
    "MERGE NEW NONE NOT NULL ON OPTIONAL OR ORDER REDUCE REMOVE RETURN SET SINGLE SKIP STARTS "
    "THEN TRUE UNION UNWIND WHEN WHERE WITH XOR YIELD".split()
)

# The generator writes names as they are, so they must be plain identifiers.
identifier = st.from_regex(r"[A-Za-z_][A-Za-z0-9_]{0,7}", fullmatch=True).filter(
    lambda s: s.upper() not in KEYWORDS
)


@st.composite
def connected_schemas(draw):
    labels = draw(st.lists(identifier, min_size=1, max_size=5, unique=True))
    nodes = {label: draw(st.lists(identifier, max_size=4)) for label in labels}
    types = draw(st.lists(identifier, max_size=4, unique=True))
    rels = {
        t: (draw(st.sampled_from(labels)), draw(st.sampled_from(labels)),
            draw(st.lists(identifier, max_size=2)))
        for t in types
    }
    return Schema(nodes, rels)


@profile
@given(connected_schemas(), st.integers(min_value=0, max_value=2**64 - 1))
def test_generated_queries_are_clean(schema, seed):
    gen = CypherGenerator(schema, seed=seed)
    gw = Graphwarden(schema)
    queries = [gen.generate(t) for t in CypherGenerator.supported_types() for _ in range(2)]
    for query, result in zip(queries, gw.validate_batch(queries)):
        assert parse_query(query).is_valid, query
        assert result.is_valid, (query, result.errors)
        assert result.fixed_query is None


# ---------------------------------------------------------------------------
# Auto-correction changes only the fixed fragments

FIX_SCHEMA = Schema(
    {"Person": ["name", "email"], "Movie": ["title", "released"], "Company": ["founded"]},
    {
        "ACTED_IN": ("Person", "Movie", ["roles"]),
        "WORKS_AT": ("Person", "Company", []),
    },
)

# Slots 0 and 3 appear twice: every occurrence must be corrected.
TEMPLATE = (
    "MATCH (a:{0})-[r:{1}]->(b:{2}), (c:{0}) WHERE a.{3} = 'v' RETURN b.{4}, r.{5}, c.{3}"
)
# (slot kind, correct name) per placeholder of the template
SLOTS = [
    ("label", "Person"), ("type", "ACTED_IN"), ("label", "Movie"),
    ("prop", "name"), ("prop", "title"), ("prop", "roles"),
]


@st.composite
def typo(draw, name):
    """The name, or the name with one edit."""
    if draw(st.booleans()):
        return name
    i = draw(st.integers(0, len(name) - 1))
    kind = draw(st.sampled_from(["drop", "swap", "change", "insert"]))
    letter = draw(st.sampled_from("aeiouxyzAEIOU_"))
    if kind == "drop":
        return name[:i] + name[i + 1:]
    if kind == "swap" and i + 1 < len(name):
        return name[:i] + name[i + 1] + name[i] + name[i + 2:]
    if kind == "insert":
        return name[:i] + letter + name[i:]
    return name[:i] + letter + name[i + 1:]


@profile
@given(st.tuples(*[typo(name) for _, name in SLOTS]))
def test_fixed_query_changes_only_the_fixed_fragments(names):
    assume(all(re.fullmatch(r"[A-Za-z_]\w*", n) and n.upper() not in KEYWORDS for n in names))
    query = TEMPLATE.format(*names)
    result = Graphwarden(FIX_SCHEMA).validate(query)
    assume(result.fixed_query is not None)

    fixes = {}
    for d in result.diagnostics:
        if d.severity == "error":
            fixes[d.suggestion_original] = d.suggestion_replacement
    # A fix is written as it appears in the query: ":Name" for labels and
    # types, the bare name for properties.
    def fixed_slot(kind, name):
        key = name if kind == "prop" else ":" + name
        if key not in fixes:
            return name
        repl = fixes[key]
        return repl if kind == "prop" else repl[1:]

    # Replacement is textual over the whole query, so the slot model holds
    # only when no fix also meets other text of the query.
    skeleton = TEMPLATE.format(*["\x00"] * len(SLOTS))
    others = [f":{n}" if k != "prop" else n for (k, _), n in zip(SLOTS, names)]
    for original in fixes:
        assume(original not in skeleton)
        assume(sum(original in o for o in others) == others.count(original))

    expected = TEMPLATE.format(*[fixed_slot(k, n) for (k, _), n in zip(SLOTS, names)])
    assert result.fixed_query == expected
    for original, replacement in fixes.items():
        assert replacement in result.fixed_query
        assert original not in result.fixed_query or original in replacement


# Typos also stand in a string literal and in comments; only the reported
# occurrences may change.
LITERAL_TEMPLATE = (
    "MATCH (a:{0})-[r:{1}]->(b:{2}) WHERE a.{3} = ':{0} a.{3}' // :{0} a.{3}\n"
    "RETURN a.{3}, b.{4}, r.{5} /* :{2} b.{4} */"
)


@profile
@given(st.tuples(*[typo(name) for _, name in SLOTS]))
def test_fixed_query_differs_only_inside_reported_spans(names):
    assume(all(re.fullmatch(r"[A-Za-z_]\w*", n) and n.upper() not in KEYWORDS for n in names))
    query = LITERAL_TEMPLATE.format(*names)
    result = Graphwarden(FIX_SCHEMA).validate(query)
    errors = [d for d in result.diagnostics if d.severity == "error"]
    assume(result.fixed_query is not None and errors)

    repairs = {}
    for d in errors:
        assert query[d.start:d.end] == d.suggestion_original
        repairs.setdefault((d.start, d.end), set()).add(d.suggestion_replacement)
    expected, copied = [], 0
    for (start, end), replacement in sorted(repairs.items()):
        assert start >= copied and len(replacement) == 1
        expected += [query[copied:start], replacement.pop()]
        copied = end
    expected.append(query[copied:])
    assert result.fixed_query == "".join(expected)
    # The literal and the comments keep every typo.
    tail = result.fixed_query[result.fixed_query.index("= '"):]
    assert tail.startswith(f"= ':{names[0]} a.{names[3]}' // :{names[0]} a.{names[3]}\n")
    assert result.fixed_query.endswith(f"/* :{names[2]} b.{names[4]} */")
