"""Containers and numbers whose hooks raise or mutate, handed to every
constructor and method that takes one. The outcome is always an exception of
the exact type the case names (or a sound result), never a crash, never a
swallowed interrupt."""

from __future__ import annotations

import pytest

from _graphwarden import CypherGenerator, Graphwarden, Schema
from conftest import PERSON_KNOWS as SCHEMA


class Seq:
    """A sequence (not a list or tuple) whose __iter__ runs `on_iter` first."""

    def __init__(self, items, on_iter=None):
        self.items = list(items)
        self.on_iter = on_iter

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        if self.on_iter:
            self.on_iter()
        return iter(self.items)


class FailingNext:
    """An iterable whose iterator raises `error` on its second item."""

    def __init__(self, error):
        self.error = error

    def __len__(self):
        return 2

    def __getitem__(self, i):
        return "x"

    def __iter__(self):
        yield "a"
        raise self.error


class Index:
    def __init__(self, action):
        self.action = action

    def __index__(self):
        return self.action()


def raise_(error):
    def run(*_):
        raise error
    return run


def colliding_key(name, on_eq):
    """A str key that the dict compares with `name` (same hash), running on_eq."""

    class Key(str):
        armed = False

        def __hash__(self):
            return hash(name)

        def __eq__(self, other):
            if Key.armed:
                on_eq()
            return False

    return Key("collides-with-" + name), Key


def from_dict_with_raising_eq():
    key, cls = colliding_key("relationships", raise_(ValueError("eq")))
    d = {"nodes": {}, key: 1, "relationships": {}}
    cls.armed = True
    return Schema.from_dict(d)


def nodes_growing_while_walked():
    nodes: dict = {}
    nodes["A"] = Seq(["x"], on_iter=lambda: nodes.setdefault("B", []))
    nodes["C"] = []
    return Schema(nodes, {})


def rels_shrinking_while_walked():
    rels: dict = {}
    rels["R"] = ("A", "B", Seq(["w"], on_iter=lambda: rels.pop("S", None)))
    rels["S"] = ("A", "B", [])
    return Schema({}, rels)


def rels_emptied_from_nodes_walk():
    # Changing the other dict before it is walked is allowed.
    rels = {"R": ("A", "B", [])}
    return Schema({"A": Seq(["x"], on_iter=rels.clear)}, rels)


def batch_of(seq):
    return Graphwarden(SCHEMA).validate_batch(seq)


CASES = {
    # Schema(nodes, relationships): a TypeError of the value's own becomes the
    # documented message; every other exception passes through unchanged.
    "iter_keyboard_interrupt": (lambda: Schema({"A": Seq([], on_iter=raise_(KeyboardInterrupt))}, {}), KeyboardInterrupt),
    "iter_memory_error": (lambda: Schema({"A": Seq([], on_iter=raise_(MemoryError))}, {}), MemoryError),
    "iter_type_error": (lambda: Schema({"A": Seq([], on_iter=raise_(TypeError("own")))}, {}), TypeError),
    "iter_value_error": (lambda: Schema({"A": Seq([], on_iter=raise_(ValueError))}, {}), ValueError),
    "next_keyboard_interrupt": (lambda: Schema({"A": FailingNext(KeyboardInterrupt())}, {}), KeyboardInterrupt),
    "next_type_error": (lambda: Schema({"A": FailingNext(TypeError("own"))}, {}), TypeError),
    "rel_props_interrupt": (lambda: Schema({}, {"R": ("A", "B", Seq([], on_iter=raise_(KeyboardInterrupt)))}), KeyboardInterrupt),
    "rel_props_type_error": (lambda: Schema({}, {"R": ("A", "B", FailingNext(TypeError()))}), TypeError),
    "nodes_grow": (nodes_growing_while_walked, RuntimeError),
    "rels_shrink": (rels_shrinking_while_walked, RuntimeError),
    "from_dict_eq_raises": (from_dict_with_raising_eq, ValueError),
    "from_dict_value_interrupt": (lambda: Schema.from_dict({"nodes": {"A": Seq([], on_iter=raise_(KeyboardInterrupt))}, "relationships": {}}), KeyboardInterrupt),
    # validate_batch(queries)
    "queries_iter_value_error": (lambda: batch_of(Seq(["RETURN 1"], on_iter=raise_(ValueError))), ValueError),
    "queries_iter_interrupt": (lambda: batch_of(Seq(["RETURN 1"], on_iter=raise_(KeyboardInterrupt))), KeyboardInterrupt),
    "queries_next_memory_error": (lambda: batch_of(FailingNext(MemoryError())), MemoryError),
    "queries_item_not_str": (lambda: batch_of(Seq(["RETURN 1", 5])), TypeError),
    # Graphwarden(schema), CypherGenerator(schema, seed), generate_batch(type, n)
    "validator_schema_dict": (lambda: Graphwarden({"nodes": {}}), TypeError),
    "seed_index_interrupt": (lambda: CypherGenerator(SCHEMA, seed=Index(raise_(KeyboardInterrupt))), KeyboardInterrupt),
    "seed_index_not_int": (lambda: CypherGenerator(SCHEMA, seed=Index(lambda: "1")), TypeError),
    "seed_index_negative": (lambda: CypherGenerator(SCHEMA, seed=Index(lambda: -1)), OverflowError),
    "count_index_memory_error": (lambda: CypherGenerator(SCHEMA, seed=1).generate_batch("simple_match", Index(raise_(MemoryError))), MemoryError),
}


@pytest.mark.parametrize("case", list(CASES))
def test_hostile_object_gives_the_exact_exception(case):
    call, expected = CASES[case]
    with pytest.raises(BaseException) as info:
        call()
    assert type(info.value) is expected, repr(info.value)


def test_dict_changed_size_message():
    with pytest.raises(RuntimeError, match=r"^dictionary changed size during iteration$"):
        nodes_growing_while_walked()


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: Schema({"A": FailingNext(TypeError())}, {}), "Expected list[str] for node properties of label 'A'"),
        (lambda: Schema({}, {"R": ("A", "B", Seq([], on_iter=raise_(TypeError)))}),
         "Expected (str, str, list[str]) for relationship 'R', e.g. ('Person', 'Movie', ['role'])"),
    ],
)
def test_type_error_of_a_value_becomes_the_documented_message(make, message):
    with pytest.raises(TypeError) as info:
        make()
    assert str(info.value) == message


def test_other_dict_may_change_before_it_is_walked():
    assert rels_emptied_from_nodes_walk().rel_types() == []


def test_from_dict_holds_each_value_while_looking_up_the_next():
    # Looking up "relationships" runs the colliding key's __eq__, which drops
    # the only other reference to the "nodes" value and reuses its memory.
    class Nodes(dict):
        pass

    def replace_nodes():
        cls.armed = False
        d["nodes"] = {}
        junk.append([bytearray(64) for _ in range(5000)])

    junk: list = []
    key, cls = colliding_key("relationships", replace_nodes)
    d = {"nodes": Nodes({f"Label{i}": ["a", "b"] for i in range(1000)}), key: 1, "relationships": {}}
    cls.armed = True
    schema = Schema.from_dict(d)
    assert len(schema.node_labels()) == 1000
    assert schema.node_properties("Label999") == ["a", "b"]
