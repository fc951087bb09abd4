"""Schemas imported from the structured-schema dicts that graph helpers
produce, and what they change on real queries."""

import json
import re

import pytest

from _graphwarden import CypherGenerator, Graphwarden, Schema
from conftest import corpus_path

SMALL = {
    "node_props": {
        "Person": [{"property": "name", "type": "STRING", "values": ["x"]},
                   {"property": "born", "type": "INTEGER"}],
        "Movie": [{"property": "title"}],
    },
    "rel_props": {"ACTED_IN": [{"property": "roles", "type": "LIST", "max_size": 6}]},
    "relationships": [
        {"start": "Person", "type": "ACTED_IN", "end": "Movie"},
        {"start": "Actor", "type": "ACTED_IN", "end": "Movie"},
        {"start": "Person", "type": "FOLLOWS", "end": "Person"},
        {"start": "Person", "type": "ACTED_IN", "end": "Movie"},
    ],
    "metadata": {"constraint": [], "index": []},
    "something_else": 1,
}


def test_import_small():
    s = Schema.from_structured_schema(SMALL)
    assert s.to_dict() == {
        "nodes": {"Actor": [], "Movie": ["title"], "Person": ["born", "name"]},
        "relationships": {
            "ACTED_IN": [("Person", "Movie", ["roles"]), ("Actor", "Movie", ["roles"])],
            "FOLLOWS": ("Person", "Person", []),
        },
    }
    assert s.node_property_types("Person") == {"name": "STRING", "born": "INTEGER"}
    assert s.node_property_types("Movie") == {}  # no type given
    assert s.node_property_types("Actor") == {}
    assert s.rel_property_types("ACTED_IN") == {"roles": "LIST"}
    assert s.rel_property_types("FOLLOWS") == {} == s.rel_property_types("NOPE")
    # Types survive copies and merges, not the JSON or dict forms.
    assert Graphwarden(s).schema.node_property_types("Person")["born"] == "INTEGER"
    assert Schema({}, {}).merge(s).node_property_types("Person")["name"] == "STRING"


def with_(**changes):
    d = {k: v for k, v in SMALL.items()}
    d.update(changes)
    return d


@pytest.mark.parametrize(
    ("d", "exc", "message"),
    [
        ({"rel_props": {}, "relationships": []}, KeyError,
         "\"'node_props' key missing from structured schema\""),
        (with_(node_props=[]), TypeError, "'node_props' must be a dict"),
        (with_(rel_props=None), TypeError, "'rel_props' must be a dict"),
        (with_(relationships={}), TypeError, "'relationships' must be a list"),
        (with_(node_props={"A": ["name"]}), TypeError,
         "Expected a list of {'property': str, 'type': str} dicts for node_props['A']"),
        (with_(node_props={"A": [{"type": "STRING"}]}), TypeError,
         "Expected a list of {'property': str, 'type': str} dicts for node_props['A']"),
        (with_(rel_props={"R": [{"property": "p", "type": 3}]}), TypeError,
         "Expected a list of {'property': str, 'type': str} dicts for rel_props['R']"),
        (with_(relationships=[{"start": "A", "type": "R"}]), TypeError,
         "Expected {'start': str, 'type': str, 'end': str} for relationships[0]"),
        (with_(relationships=[{"start": "A", "type": "R", "end": "B"}, ("A", "R", "B")]),
         TypeError, "Expected {'start': str, 'type': str, 'end': str} for relationships[1]"),
    ],
)
def test_wrong_shapes(d, exc, message):
    with pytest.raises(exc) as info:
        Schema.from_structured_schema(d)
    assert str(info.value) == message


def test_argument_errors():
    with pytest.raises(TypeError, match=r"^argument 'd': 'list' object cannot be cast as 'dict'$"):
        Schema.from_structured_schema([])


def load(name):
    return json.loads(corpus_path(name).read_text(encoding="utf-8"))


def test_all_real_structured_schemas():
    structured = load("text2cypher_structured_schemas.json")
    flat = load("text2cypher_schemas.json")
    assert len(structured) == 15
    for db, d in structured.items():
        s = Schema.from_structured_schema(d)
        assert set(s.node_labels()) >= set(flat[db]["nodes"]), db
        for label, props in flat[db]["nodes"].items():
            assert s.node_properties(label) == sorted(props), (db, label)
            assert set(s.node_property_types(label)) == set(props), (db, label)
        assert set(s.rel_types()) == set(flat[db]["relationships"]), db
        for rel_type, pairs in flat[db]["all_endpoint_pairs"].items():
            assert sorted(s.rel_endpoint_pairs(rel_type)) == sorted(map(tuple, pairs)), rel_type
        assert Schema.from_json(s.to_json()).to_dict() == s.to_dict()


def node_labels(text):
    """Labels written in a node pattern's text, e.g. '(p:Person:Actor {x: 1})'."""
    head = text.split("{", 1)[0]
    return re.findall(r":\s*`?([^:`\s)]+)`?", head)


def test_real_schemas_raise_e401_only_where_no_real_pair_fits():
    structured = load("text2cypher_structured_schemas.json")
    flat = load("text2cypher_schemas.json")
    validators = {db: Graphwarden(Schema.from_structured_schema(d)) for db, d in structured.items()}
    remaining = 0
    for name in ("text2cypher_gpt4turbo.jsonl", "text2cypher_claudeopus.jsonl"):
        for line in corpus_path(name).open(encoding="utf-8"):
            row = json.loads(line)
            query, db = row["cypher"], row["database"]
            if db not in validators:
                continue
            for d in validators[db].validate(query).diagnostics:
                if d.code != "E401":
                    continue
                remaining += 1
                rel = query[d.start:d.end]
                rel_type = re.search(r":\s*`?(\w+)", rel).group(1)
                left = node_labels(query[query.rfind("(", 0, d.start):d.start])
                right = node_labels(query[d.end:query.find(")", d.end) + 1])
                source, target = (right, left) if rel.startswith("<") else (left, right)
                pairs = flat[db]["all_endpoint_pairs"][rel_type]
                assert not any(
                    (not source or s in source) and (not target or t in target) for s, t in pairs
                ), (query, d.message)
    # 2,624 with one pair per type; the rest were false alarms.
    assert 0 < remaining < 1200


@pytest.mark.parametrize("query_type", CypherGenerator.supported_types())
def test_generated_queries_for_real_schemas_validate(query_type):
    for db, d in load("text2cypher_structured_schemas.json").items():
        s = Schema.from_structured_schema(d)
        gw = Graphwarden(s)
        for text in CypherGenerator(s, seed=11).generate_batch(query_type, 60):
            result = gw.validate(text)
            assert result.is_valid, (db, text, result.errors)
