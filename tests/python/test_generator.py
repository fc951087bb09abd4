import gc
import re

import pytest

import _graphwarden
from _graphwarden import CypherGenerator, Graphwarden, Schema

TYPES = [
    "match_return",
    "match_where_return",
    "create",
    "merge",
    "aggregation",
    "match_relationship",
    "create_relationship",
    "match_set",
    "match_delete",
    "with_chain",
    "distinct_return",
    "order_by",
    "unwind",
]

SCHEMAS = {
    "people": (
        {"Person": ["name", "age", "email"], "Movie": ["title", "year"], "Tag": []},
        {"ACTED_IN": ("Person", "Movie", ["role"]), "FOLLOWS": ("Person", "Person", [])},
    ),
    "empty": ({}, {}),
    "labels_only": ({"Person": ["age", "name"]}, {}),
    "undeclared_endpoints": ({"Room": ["size"]}, {"HAUNTS": ("Ghost", "House", ["since"])}),
    "bare_label": ({"Label": []}, {}),
}


def make_schema(name):
    return Schema(*SCHEMAS[name])


@pytest.fixture
def people():
    return make_schema("people")


# ---------------------------------------------------------------------------
# Structure of every shape

STRING_VALUES = {'"Alice"', '"Bob"', '"Carol"', '"Neo4j"', "$name", "$id", "$value"}
SCALAR_WORDS = {'"Alice"', '"Bob"', '"Carol"', '"Neo4j"', '"hello"', "true", "false",
                "$name", "$id", "$value", "$limit"}

N = r"[A-Za-z_]\w*"
L = rf"\(n:(?P<label>{N})"
LIMIT = r"(?: LIMIT (?P<limit>\d+))?"
SHAPES = {
    "match_return": rf"MATCH {L}\) RETURN n{LIMIT}",
    "match_where_return": (
        rf"MATCH {L}\)(?: WHERE n\.(?P<prop>{N}) = (?P<value>\S+) RETURN n\.(?P=prop)| RETURN n)"
        rf"{LIMIT}"
    ),
    "create": rf"CREATE {L}(?: \{{(?P<map>[^}}]*)\}})?\) RETURN n",
    "merge": rf"MERGE {L}(?: \{{(?P<map>[^}}]*)\}})?\) RETURN n",
    "aggregation": rf"MATCH {L}\) RETURN count\(n(?:\.(?P<prop>{N}))?\) AS result",
    "match_relationship": (
        rf"(?P<optional>OPTIONAL )?MATCH \(a:(?P<src>{N})\)-\[r:(?P<type>{N})\]"
        rf"->\(b:(?P<tgt>{N})\) RETURN a, r, b"
        rf"|MATCH {L}\) RETURN n"
    ),
    "create_relationship": (
        rf"MATCH \(a:(?P<src>{N})\),\(b:(?P<tgt>{N})\) CREATE \(a\)-\[r:(?P<type>{N})\]->\(b\) RETURN r"
        rf"|CREATE {L}\) RETURN n"
    ),
    "match_set": rf"MATCH {L}\) (?:SET n\.(?P<prop>{N}) = (?P<value>\S+) )?RETURN n",
    "match_delete": rf"MATCH {L}\) DETACH DELETE n",
    "with_chain": rf"MATCH {L}\) WITH n(?:\.(?P<prop>{N}))? AS val RETURN count\(\*\)",
    "distinct_return": rf"MATCH {L}\) RETURN DISTINCT n(?:\.(?P<prop>{N}))?{LIMIT}",
    "order_by": rf"MATCH {L}\) RETURN n ORDER BY n(?:\.(?P<prop>{N})(?P<desc> DESC)?)?{LIMIT}",
    "unwind": (
        rf"MATCH {L}\) UNWIND n\.(?P<prop>{N}) AS item RETURN item"
        r"|UNWIND \[(?P<values>[^\]]*)\] AS item RETURN item"
    ),
}


def check_scalar(value):
    if value in SCALAR_WORDS:
        return
    assert re.fullmatch(r"[1-9]\d*", value), value
    assert 1 <= int(value) <= 100


def check_query(schema, query_type, text):
    """Checks one generated text against its shape and the schema; returns
    the match so callers can look at which variant came out."""
    m = re.fullmatch(SHAPES[query_type], text)
    assert m, text
    g = m.groupdict()
    labels = schema.node_labels()
    label = g.get("label")
    if label is not None:
        assert label in labels or (not labels and label == "Node"), text
        props = schema.node_properties(label)
        # The property-less variant comes only from a label without properties.
        if "prop" in g:
            assert (g["prop"] is None) == (not props), text
        if g.get("prop") is not None:
            assert g["prop"] in props, text
        if g.get("map") is not None:
            entries = [e.split(": ") for e in g["map"].split(", ")]
            keys = [k for k, _ in entries]
            assert 1 <= len(keys) <= 3 and len(set(keys)) == len(keys), text
            assert set(keys) <= set(props), text
            for _, value in entries:
                check_scalar(value)
        elif query_type in ("create", "merge"):
            assert not props, text
        if query_type in ("match_relationship", "create_relationship"):
            assert schema.rel_types() == [], text
    if g.get("type") is not None:
        assert g["type"] in schema.rel_types(), text
        assert (g["src"], g["tgt"]) == schema.rel_endpoints(g["type"]), text
    if g.get("value") is not None:
        assert g["value"] in STRING_VALUES, text
    if g.get("limit") is not None:
        assert 1 <= int(g["limit"]) <= 50, text
    if g.get("values") is not None:
        values = g["values"].split(", ")
        assert 2 <= len(values) <= 4, text
        for value in values:
            check_scalar(value)
    return m


@pytest.mark.parametrize("schema_name", sorted(SCHEMAS))
@pytest.mark.parametrize("query_type", TYPES)
def test_every_shape_has_its_structure_and_schema_names(schema_name, query_type):
    schema = make_schema(schema_name)
    texts = CypherGenerator(schema, seed=99).generate_batch(query_type, 300)
    for text in texts:
        check_query(schema, query_type, text)


def test_variants_and_names_all_occur(people):
    gen = CypherGenerator(people, seed=5)
    seen = {t: [check_query(people, t, gen.generate(t)).groupdict() for _ in range(400)] for t in TYPES}
    labels = {g["label"] for t in TYPES for g in seen[t] if g.get("label")}
    assert labels == {"Movie", "Person", "Tag"}
    props = {g["prop"] for t in TYPES for g in seen[t] if g.get("prop")}
    assert props == {"age", "email", "name", "title", "year"}
    for t in ("match_relationship", "create_relationship"):
        assert {g["type"] for g in seen[t]} == {"ACTED_IN", "FOLLOWS"}
    assert {g["optional"] for g in seen["match_relationship"]} == {None, "OPTIONAL "}
    assert {g["desc"] for g in seen["order_by"] if g["prop"]} == {None, " DESC"}
    for t in ("match_return", "match_where_return", "distinct_return", "order_by"):
        limits = [g["limit"] for g in seen[t]]
        assert None in limits and any(limits), t
    # Tag has no properties: its variants appear beside the property ones.
    for t in ("aggregation", "with_chain", "distinct_return", "order_by", "match_set"):
        assert {g["prop"] is None for g in seen[t]} == {True, False}, t
    assert any(g["values"] for g in seen["unwind"]) and any(g["prop"] for g in seen["unwind"])


def test_small_schema_cases():
    schema = make_schema("labels_only")
    gen = CypherGenerator(schema, seed=1)
    assert gen.generate("match_relationship") == "MATCH (n:Person) RETURN n"
    assert gen.generate("create_relationship") == "CREATE (n:Person) RETURN n"
    maps = {gen.generate("create") for _ in range(200)}
    inner = {re.fullmatch(r"CREATE \(n:Person \{(.*)\}\) RETURN n", m).group(1) for m in maps}
    key_orders = {tuple(e.split(": ")[0] for e in s.split(", ")) for s in inner}
    assert key_orders == {("age",), ("name",), ("age", "name"), ("name", "age")}

    ghosts = CypherGenerator(make_schema("undeclared_endpoints"), seed=3)
    assert ghosts.generate("create_relationship") == (
        "MATCH (a:Ghost),(b:House) CREATE (a)-[r:HAUNTS]->(b) RETURN r"
    )


# ---------------------------------------------------------------------------
# Reproducibility and the random primitives

M32, M64 = (1 << 32) - 1, (1 << 64) - 1


class Xoshiro128pp:
    """SplitMix64 seeding and xoshiro128++ with multiply-high reduction, as
    an independent model of the generator's random source."""

    def __init__(self, seed):
        words = []
        for _ in range(2):
            seed = (seed + 0x9E3779B97F4A7C15) & M64
            z = seed
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
            z ^= z >> 31
            words += [z & M32, z >> 32]
        self.s = words

    def next32(self):
        s = self.s
        rotl = lambda x, k: ((x << k) | (x >> (32 - k))) & M32
        result = (rotl((s[0] + s[3]) & M32, 7) + s[0]) & M32
        t = (s[1] << 9) & M32
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 11)
        return result

    def below(self, n):
        while True:
            m = self.next32() * n
            if m & M32 >= (1 << 32) % n:
                return m >> 32

    def range(self, lo, hi):
        span = hi - lo + 1
        while True:
            m = (self.next32() | self.next32() << 32) * span
            if m & M64 >= (1 << 64) % span:
                return lo + (m >> 64)


def test_sequence_matches_an_independent_model_of_the_random_source():
    # order_by draws a label, a property, a coin and maybe a limit: it
    # exercises seeding, next32, below, coin and range.
    nodes = {"A": ["x", "y"], "B": [], "C": ["z"]}
    for seed in (0, 42, 2**64 - 1):
        rng = Xoshiro128pp(seed)
        expected = []
        for _ in range(300):
            label = sorted(nodes)[rng.below(3)]
            props = sorted(nodes[label])
            if props:
                prop = props[rng.below(len(props))]
                desc = " DESC" if rng.next32() >> 31 else ""
                key = f"n.{prop}{desc}"
            else:
                key = "n"
            limit = "" if rng.below(3) else f" LIMIT {rng.range(1, 50)}"
            expected.append(f"MATCH (n:{label}) RETURN n ORDER BY {key}{limit}")
        assert CypherGenerator(Schema(nodes, {}), seed=seed).generate_batch("order_by", 300) == expected


def test_pinned_sequence_for_seed_42(people):
    gen = CypherGenerator(people, seed=42)
    assert [gen.generate(t) for t in TYPES] == [
        "MATCH (n:Person) RETURN n",
        'MATCH (n:Person) WHERE n.age = "Neo4j" RETURN n.age',
        "CREATE (n:Tag) RETURN n",
        "MERGE (n:Person {email: 54, name: true, age: 23}) RETURN n",
        "MATCH (n:Movie) RETURN count(n.title) AS result",
        "MATCH (a:Person)-[r:ACTED_IN]->(b:Movie) RETURN a, r, b",
        "MATCH (a:Person),(b:Person) CREATE (a)-[r:FOLLOWS]->(b) RETURN r",
        "MATCH (n:Tag) RETURN n",
        "MATCH (n:Movie) DETACH DELETE n",
        "MATCH (n:Person) WITH n.email AS val RETURN count(*)",
        "MATCH (n:Tag) RETURN DISTINCT n LIMIT 48",
        "MATCH (n:Tag) RETURN n ORDER BY n",
        "MATCH (n:Person) UNWIND n.email AS item RETURN item",
    ]
    assert CypherGenerator(Schema({}, {}), seed=42).generate_batch("unwind", 3) == [
        "UNWIND [34, $limit, $value] AS item RETURN item",
        'UNWIND [$value, "Bob", 54] AS item RETURN item',
        'UNWIND ["Bob", 3, 91] AS item RETURN item',
    ]


def run_all(gen, rounds=5):
    return [gen.generate(t) for _ in range(rounds) for t in TYPES]


def test_same_seed_same_sequence_and_seeds_differ(people):
    # An equal schema built in another order gives the same texts.
    nodes, rels = SCHEMAS["people"]
    reordered = Schema(
        {k: list(reversed(v)) for k, v in reversed(list(nodes.items()))},
        dict(reversed(list(rels.items()))),
    )
    first = run_all(CypherGenerator(people, seed=42))
    assert run_all(CypherGenerator(reordered, 42)) == first
    assert run_all(CypherGenerator(people, seed=43)) != first
    assert run_all(CypherGenerator(people, seed=2**64 - 1)) != first


def test_unseeded_generators_differ(people):
    for make in (lambda: CypherGenerator(people), lambda: CypherGenerator(people, seed=None)):
        runs = [make().generate_batch("create", 20) for _ in range(2)]
        assert runs[0] != runs[1]
        for text in runs[0]:
            check_query(people, "create", text)


def test_batch_equals_single_calls(people):
    batched, single = CypherGenerator(people, seed=7), CypherGenerator(people, seed=7)
    for t in TYPES:
        assert batched.generate_batch(query_type=t, n=5) == [single.generate(t) for _ in range(5)]


@pytest.mark.parametrize("name", ["nope", "Match_Return", "match_return ", ""])
def test_unknown_query_type(people, name):
    gen, fresh = CypherGenerator(people, seed=1), CypherGenerator(people, seed=1)
    message = f"Generator error: Unknown query type: {name}"
    with pytest.raises(ValueError) as info:
        gen.generate(name)
    assert info.value.args == (message,)
    with pytest.raises(ValueError) as info:
        gen.generate_batch(name, 3)
    assert info.value.args == (message,)
    assert gen.generate_batch(name, 0) == []
    # Failed calls draw nothing.
    assert run_all(gen, 1) == run_all(fresh, 1)


def test_generator_owns_its_schema_copy():
    schema = make_schema("people")
    gen = CypherGenerator(schema, seed=3)
    expected = run_all(CypherGenerator(make_schema("people"), seed=3))
    del schema
    gc.collect()
    assert run_all(gen) == expected


# ---------------------------------------------------------------------------
# The Python surface


def test_supported_types_on_class_and_instance(people):
    gen = CypherGenerator(people, seed=0)
    assert CypherGenerator.supported_types() == TYPES
    assert gen.supported_types() == TYPES
    listed = gen.supported_types()
    listed.clear()
    assert gen.supported_types() == TYPES
    for t in TYPES:
        gen.generate(t)


def test_repr_docstrings_and_class_conventions(people):
    gen = CypherGenerator(people, seed=0)
    assert repr(gen) == "CypherGenerator()"
    assert not CypherGenerator.__doc__  # nothing besides the text signature
    assert CypherGenerator.__text_signature__ == "(schema, seed=None)"
    assert CypherGenerator.generate.__doc__ is None
    assert CypherGenerator.generate.__text_signature__ == "($self, query_type)"
    assert CypherGenerator.supported_types.__doc__ is None
    assert CypherGenerator.supported_types.__text_signature__ == "()"
    assert CypherGenerator.generate_batch.__text_signature__ == "($self, query_type, n)"
    doc = CypherGenerator.generate_batch.__doc__
    for piece in ("Generate n queries of the given type in one call.", "generate()",
                  "query_type", "supported_types()", "n: Number of queries", "list[str]",
                  "ValueError"):
        assert piece in doc
    with pytest.raises(TypeError):
        class Sub(CypherGenerator):
            pass
    with pytest.raises(AttributeError):
        gen.seed = 1
    assert gen != CypherGenerator(people, seed=0)


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda s: CypherGenerator(), TypeError,
         "CypherGenerator.__new__() missing 1 required positional argument: 'schema'"),
        (lambda s: CypherGenerator({}, 1), TypeError,
         "argument 'schema': 'dict' object cannot be cast as 'Schema'"),
        (lambda s: CypherGenerator(s, 1, 2), TypeError,
         "CypherGenerator.__new__() takes from 1 to 2 positional arguments but 3 were given"),
        (lambda s: CypherGenerator(s, sed=1), TypeError,
         "CypherGenerator.__new__() got an unexpected keyword argument 'sed'"),
        (lambda s: CypherGenerator(s, 1.5), TypeError,
         "argument 'seed': 'float' object cannot be interpreted as an integer"),
        (lambda s: CypherGenerator(s, seed="7"), TypeError,
         "argument 'seed': 'str' object cannot be interpreted as an integer"),
        (lambda s: CypherGenerator(s, seed=-1), OverflowError, None),
        (lambda s: CypherGenerator(s, seed=2**64), OverflowError, None),
        (lambda s: CypherGenerator(s, 0).generate(5), TypeError,
         "argument 'query_type': 'int' object cannot be cast as 'str'"),
        (lambda s: CypherGenerator(s, 0).generate(), TypeError,
         "CypherGenerator.generate() missing 1 required positional argument: 'query_type'"),
        (lambda s: CypherGenerator(s, 0).generate_batch("create"), TypeError,
         "CypherGenerator.generate_batch() missing 1 required positional argument: 'n'"),
        (lambda s: CypherGenerator(s, 0).generate_batch(b"create", 2), TypeError,
         "argument 'query_type': 'bytes' object cannot be cast as 'str'"),
        (lambda s: CypherGenerator(s, 0).generate_batch("create", 2.0), TypeError,
         "argument 'n': 'float' object cannot be interpreted as an integer"),
        (lambda s: CypherGenerator(s, 0).generate_batch("create", -1), OverflowError, None),
        (lambda s: CypherGenerator(s, 0).generate_batch("nope", -1), OverflowError, None),
        (lambda s: CypherGenerator(s, 0).generate_batch("create", 2**64), OverflowError, None),
        (lambda s: CypherGenerator.supported_types(1), TypeError,
         "CypherGenerator.supported_types() takes 0 positional arguments but 1 was given"),
    ],
)
def test_argument_errors(people, call, exc, message):
    with pytest.raises(exc) as info:
        call(people)
    assert type(info.value) is exc  # OverflowError must not become TypeError
    if message is not None:
        assert str(info.value) == message


def test_seed_bounds_and_conversions(people):
    top = CypherGenerator(people, seed=2**64 - 1).generate_batch("merge", 10)
    assert CypherGenerator(people, seed=2**64 - 1).generate_batch("merge", 10) == top
    assert run_all(CypherGenerator(people, seed=True)) == run_all(CypherGenerator(people, seed=1))


@pytest.mark.parametrize("schema_name", sorted(SCHEMAS))
def test_every_generated_query_parses(schema_name):
    gen = CypherGenerator(make_schema(schema_name), seed=11)
    for t in TYPES:
        for text in gen.generate_batch(t, 100):
            info = _graphwarden.parse_query(text)
            assert info.is_valid, (text, info.errors)


def test_names_that_cannot_stand_bare_are_backquoted():
    schema = Schema(
        {"end": ["CONTAINS", "first name"], "My Label": ["p\u00e9"], "Person": ["end"]},
        {"IN": [("end", "My Label", ["as"]), ("Person", "end", [])]},
    )
    gw = Graphwarden(schema)
    texts = [
        text
        for query_type in CypherGenerator.supported_types()
        for text in CypherGenerator(schema, seed=4).generate_batch(query_type, 40)
    ]
    for text in texts:
        assert gw.validate(text).is_valid, text
    joined = "\n".join(texts)
    for written in ("(n:`end`)", "n.`CONTAINS`", "n.`first name`", "(n:`My Label`)",
                    "n.`p\u00e9`", "n.`end`", "[r:`IN`]", "(a:Person)"):
        assert written in joined, written
