"""Relationship types that connect several pairs of labels: construction,
export, renderings, merge, the endpoint check and the generator."""

import json
import re

import pytest

from _graphwarden import CypherGenerator, Graphwarden, Schema

NODES = {"Actor": ["name"], "Director": ["name"], "Person": ["name"], "Movie": ["title"]}
DIRECTED = [("Actor", "Movie", []), ("Director", "Movie", ["role"]), ("Person", "Movie", [])]
REL_ERR = (
    "Expected (str, str, list[str]) for relationship '{}', e.g. ('Person', 'Movie', ['role'])"
)


@pytest.fixture(scope="module")
def schema():
    return Schema(NODES, {"DIRECTED": DIRECTED, "FOLLOWS": ("Person", "Person", ["since"])})


def test_pairs_properties_and_export(schema):
    assert schema.rel_endpoint_pairs("DIRECTED") == [
        ("Actor", "Movie"), ("Director", "Movie"), ("Person", "Movie")]
    assert schema.rel_endpoints("DIRECTED") == ("Actor", "Movie")
    assert schema.rel_properties("DIRECTED") == ["role"]
    assert schema.rel_endpoint_pairs("FOLLOWS") == [("Person", "Person")]
    assert schema.rel_endpoint_pairs("NOPE") == []
    d = schema.to_dict()["relationships"]
    assert d["DIRECTED"] == [(s, t, ["role"]) for s, t, _ in DIRECTED]
    assert d["FOLLOWS"] == ("Person", "Person", ["since"])
    for copy in (Schema.from_dict(schema.to_dict()), Schema.from_json(schema.to_json())):
        assert copy.to_dict() == schema.to_dict()
        assert copy.rel_endpoint_pairs("DIRECTED") == schema.rel_endpoint_pairs("DIRECTED")


def test_one_pair_in_a_list_and_repeated_pairs_are_the_plain_form():
    s = Schema({}, {"R": [("A", "B", ["x"]), ("A", "B", ["y"])]})
    assert s.to_dict()["relationships"]["R"] == ("A", "B", ["x", "y"])
    assert s.to_json() == Schema({}, {"R": ("A", "B", ["x", "y"])}).to_json()


@pytest.mark.parametrize(
    "value",
    [
        [],
        ["Person", "Movie", []],
        [("A", "B", [])] + ["x"],
        [("A", "B")],
        [("A", 1, [])],
        [("A", "B", "x")],
        [["A", "B", []]],
        (("A", "B", []),),
    ],
)
def test_values_that_are_no_list_of_triples_keep_the_error(value):
    with pytest.raises(TypeError) as info:
        Schema({}, {"R": value})
    assert info.value.args == (REL_ERR.format("R"),)


@pytest.mark.parametrize(
    ("value", "message"),
    [
        # Refused before, refused alike.
        ("[]", "invalid length 0, expected a tuple of size 3 at line 1 column 35"),
        ('"x"', 'invalid type: string "x", expected a tuple of size 3 at line 1 column 36'),
        # Inside an array of triples, the triple reader's error at its place.
        ('[["A","B",[]], "x"]',
         'invalid type: string "x", expected a tuple of size 3 at line 1 column 51'),
        ('[["A","B"]]', "invalid length 2, expected a tuple of size 3 at line 1 column 43"),
        ('[["A","B",[]]', "expected `,` or `]` at line 1 column 47"),
    ],
)
def test_json_errors(value, message):
    text = '{"nodes":{},"relationships":{"R":' + value + "}}"
    with pytest.raises(ValueError) as info:
        Schema.from_json(text)
    assert str(info.value) == "Invalid Schema JSON: " + message


def test_json_array_of_triples(schema):
    text = '{"nodes":{},"relationships":{"R":[ ["A","B",["p"]], ["C","D",["q"]] ]}}'
    s = Schema.from_json(text)
    assert s.rel_endpoint_pairs("R") == [("A", "B"), ("C", "D")]
    assert s.rel_properties("R") == ["p", "q"]
    written = json.loads(s.to_json())["relationships"]["R"]
    assert [(a, b, sorted(props)) for a, b, props in written] == [
        ("A", "B", ["p", "q"]), ("C", "D", ["p", "q"])]


def test_renderings_show_every_pair():
    s = Schema({"A": [], "B": [], "C": []}, {"R": [("A", "B", ["w"]), ("C", "B", [])]})
    assert "  :R                           (A)-->(B), (C)-->(B)   w\n" in s.to_prompt()
    assert "| :R | :A \u2192 :B, :C \u2192 :B | w |\n" in s.to_markdown()
    assert s.to_cypher_context().endswith("(:A)-[:R {w}]->(:B)\n(:C)-[:R {w}]->(:B)\n")


@pytest.mark.parametrize(
    ("query", "messages"),
    [
        ("MATCH (a:Actor)-[:DIRECTED]->(m:Movie) RETURN a", []),
        ("MATCH (a:Director)-[:DIRECTED]->(m:Movie) RETURN a", []),
        ("MATCH (m:Movie)<-[:DIRECTED]-(a:Person) RETURN a", []),
        ("MATCH (a)-[:DIRECTED]->(m:Movie) RETURN a", []),
        ("MATCH (a:Movie)-[:DIRECTED]-(m:Movie) RETURN a", []),
        ("MATCH (m:Movie)-[:DIRECTED]->(a:Actor) RETURN a", [
            "Relationship :DIRECTED expects source label :Actor or :Director or :Person, "
            "but node has label(s): :Movie",
            "Relationship :DIRECTED expects target label :Movie, but node has label(s): :Actor",
        ]),
        ("MATCH (a:Actor)-[:DIRECTED]->(p:Person) RETURN a", [
            "Relationship :DIRECTED expects target label :Movie, but node has label(s): :Person",
        ]),
        ("MATCH (a:Movie)-[:DIRECTED]->(p) RETURN a", [
            "Relationship :DIRECTED expects source label :Actor or :Director or :Person, "
            "but node has label(s): :Movie",
        ]),
        # One pair: the messages as they always were.
        ("MATCH (m:Movie)-[:FOLLOWS]->(p:Person) RETURN m", [
            "Relationship :FOLLOWS expects source label :Person, but node has label(s): :Movie",
        ]),
    ],
)
def test_endpoint_check_accepts_any_declared_pair(schema, query, messages):
    found = [d.message for d in Graphwarden(schema).validate(query).diagnostics if d.code == "E401"]
    assert found == messages


def test_source_and_target_must_fit_the_same_pair():
    s = Schema({"A": [], "B": [], "C": [], "D": []}, {"R": [("A", "B", []), ("C", "D", [])]})
    found = [d.message for d in Graphwarden(s).validate("MATCH (a:A)-[:R]->(d:D) RETURN a").diagnostics]
    assert found == ["Relationship :R expects target label :B, but node has label(s): :D"]
    assert Graphwarden(s).validate("MATCH (a:C)-[:R]->(d:D) RETURN a").is_valid


def test_generator_uses_every_pair_and_stays_valid(schema):
    gen = CypherGenerator(schema, seed=7)
    texts = gen.generate_batch("match_relationship", 200) + gen.generate_batch(
        "create_relationship", 200)
    pattern = re.compile(r"\(a:(\w+)\)(?:-\[r:DIRECTED\]->|,)\(b:(\w+)\)")
    pairs = {m.groups() for t in texts if "DIRECTED" in t and (m := pattern.search(t))}
    assert pairs == {("Actor", "Movie"), ("Director", "Movie"), ("Person", "Movie")}
    gw = Graphwarden(schema)
    assert all(gw.validate(t).is_valid for t in texts)
