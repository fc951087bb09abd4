"""Repeating every Schema method and every error path leaves memory flat.

A leaked reference keeps an object alive, so the process's count of live
allocator blocks grows with every call; on a debug build the total
reference count is checked as well. Leaks of C++ memory show in
the resident set size of a release build.
"""

import gc
import os
import sys

import pytest

from _graphwarden import Schema, parse_query

N = 1000
WARMUP = 200

NODES = {f"Label{i}": [f"prop{j}" for j in range(i % 7)] for i in range(40)}
RELS = {f"REL_{i}": (f"Label{i}", f"Label{i + 1}", ["since", "weight"][: i % 3]) for i in range(20)}
S = Schema(NODES, RELS)
OTHER = Schema({"Label1": ["extra"], "New": []}, {"REL_1": ("X", "Y", ["w"]), "NEW": ("A", "B", [])})
JSON = S.to_json()
DICT = S.to_dict()


class Exploding:
    def __len__(self):
        return 1

    def __getitem__(self, i):
        raise RuntimeError("boom")


CALLS = {
    "construct": lambda: Schema(NODES, RELS),
    "from_dict": lambda: Schema.from_dict(DICT),
    "from_json": lambda: Schema.from_json(JSON),
    "to_json": lambda: S.to_json(),
    "to_dict": lambda: S.to_dict(),
    "node_labels": lambda: S.node_labels(),
    "rel_types": lambda: S.rel_types(),
    "has_node_label": lambda: (S.has_node_label("Label3"), S.has_node_label(label="nope")),
    "has_rel_type": lambda: (S.has_rel_type("REL_3"), S.has_rel_type("nope")),
    "node_properties": lambda: (S.node_properties("Label6"), S.node_properties("nope")),
    "rel_properties": lambda: (S.rel_properties("REL_2"), S.rel_properties("nope")),
    "rel_endpoints": lambda: (S.rel_endpoints("REL_2"), S.rel_endpoints("nope")),
    "merge": lambda: S.merge(OTHER),
    "to_prompt": lambda: S.to_prompt(),
    "to_markdown": lambda: S.to_markdown(),
    "to_cypher_context": lambda: S.to_cypher_context(),
    "repr": lambda: repr(S),
    "parse_query_neo4j": lambda: parse_query(
        "MATCH (n:A|B) WHERE COUNT { (n)-->() } > 1 RETURN n {.x}; RETURN 1", dialect="neo4j"
    ),
}

ERRORS = {
    "nodes_not_dict": lambda: Schema([], {}),
    "rels_not_dict": lambda: Schema({}, "x"),
    "key_not_str": lambda: Schema({1: []}, {}),
    "node_value_str": lambda: Schema({"A": "name"}, {}),
    "node_value_item": lambda: Schema({"A": ["a", 2]}, {}),
    "node_value_raises": lambda: Schema({"A": Exploding()}, {}),
    "rel_value": lambda: Schema({}, {"R": ("A", "B", [1])}),
    "rel_value_list": lambda: Schema({}, {"R": ["A", "B", []]}),
    "surrogate_key": lambda: Schema({"\ud800": []}, {}),
    "from_dict_missing": lambda: Schema.from_dict({"nodes": {}}),
    "from_dict_type": lambda: Schema.from_dict({"nodes": None, "relationships": {}}),
    "from_json_type": lambda: Schema.from_json('{"nodes":{"A":"x"},"relationships":{}}'),
    "from_json_eof": lambda: Schema.from_json('{"nodes":{"A":["x'),
    "from_json_missing": lambda: Schema.from_json("{}"),
    "from_json_surrogate": lambda: Schema.from_json('{"\\udc00":1}'),
    "binder_missing": lambda: S.has_node_label(),
    "binder_unexpected": lambda: S.has_node_label(x=1),
    "binder_multiple": lambda: S.has_node_label("a", label="b"),
    "binder_too_many": lambda: S.node_labels(1),
    "cast": lambda: S.node_properties(label=5),
    "merge_cast": lambda: S.merge(None),
    "surrogate_arg": lambda: S.has_rel_type("\udfff"),
    "dialect_cast": lambda: parse_query("RETURN 1", dialect=None),
    "dialect_unknown": lambda: parse_query("RETURN 1", dialect="cypher25"),
    "dialect_positional": lambda: parse_query("RETURN 1", "neo4j"),
}


def run_many(fn, n):
    for _ in range(n):
        try:
            fn()
        except Exception:
            pass


def python_growth(fn, rounds=3):
    """Smallest growth of live allocator blocks (and of the total reference
    count on a debug build) over `rounds` batches of N calls. A leak grows
    every batch; interpreter caches that fill now and then do not, so the
    smallest growth tells the two apart."""
    run_many(fn, WARMUP)
    counting = hasattr(sys, "gettotalrefcount")
    growth = refs = None
    for _ in range(rounds):
        gc.collect()
        refs_before = sys.gettotalrefcount() if counting else 0
        before = sys.getallocatedblocks()
        run_many(fn, N)
        gc.collect()
        g = sys.getallocatedblocks() - before
        r = sys.gettotalrefcount() - refs_before if counting else 0
        growth = g if growth is None else min(growth, g)
        refs = r if refs is None else min(refs, r)
    return growth, refs


@pytest.mark.skipif(
    sys.getallocatedblocks() == 0,
    reason="Python's own allocator is off (PYTHONMALLOC=malloc), so blocks are not counted",
)
@pytest.mark.parametrize("name", list(CALLS) + list(ERRORS))
def test_calls_do_not_leak_python_objects(name):
    fn = CALLS.get(name) or ERRORS[name]
    growth, refs = python_growth(fn)
    # A leak of one object per call would grow by at least N.
    assert growth < N // 20, f"{name}: {growth} blocks after {N} calls"
    assert refs < N // 20, f"{name}: reference count grew by {refs}"


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer's quarantine holds freed memory",
)
def test_native_memory_stays_flat():
    # On a large schema every C++ buffer of these calls is tens of KB; a leak
    # of any of them over 400 calls would add well over the margin.
    big_nodes = {f"Label{i}": [f"property{j}" for j in range(8)] for i in range(600)}
    big_rels = {f"REL_{i}": (f"Label{i}", f"Label{i + 1}", ["since"]) for i in range(300)}
    big = Schema(big_nodes, big_rels)
    text = big.to_json()
    exported = big.to_dict()
    calls = [
        lambda: Schema(big_nodes, big_rels),
        lambda: Schema.from_dict(exported),
        lambda: Schema.from_json(text),
        lambda: Schema.from_json(text[:-2]),
        big.to_json,
        big.to_dict,
        big.node_labels,
        lambda: big.merge(big),
        big.to_prompt,
        big.to_markdown,
        big.to_cypher_context,
        lambda: repr(big),
    ]

    def everything():
        for fn in calls:
            try:
                fn()
            except ValueError:
                pass

    run_many(everything, 50)
    gc.collect()
    before = rss_bytes()
    run_many(everything, 400)
    gc.collect()
    assert rss_bytes() - before < 4 * 1024 * 1024
