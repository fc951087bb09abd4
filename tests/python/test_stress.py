"""Stress: many threads on shared objects, and hostile input at every entry
point. Every result must equal the single-threaded result for the same input,
and every hostile input must give a result or the documented exception, on
the main thread and on a thread with a small stack alike."""

from __future__ import annotations

import subprocess
import sys
import textwrap
import threading

import pytest

from _graphwarden import CypherGenerator, Graphwarden, Schema, ValidationResult, parse_query
from conftest import on_small_stack, optional_corpus_queries

SCHEMA = Schema(
    {
        "Person": ["name", "age", "email"],
        "Movie": ["title", "released", "tagline"],
        "Company": ["name", "founded"],
    },
    {
        "ACTED_IN": ("Person", "Movie", ["roles"]),
        "DIRECTED": ("Person", "Movie", []),
        "WORKS_AT": ("Person", "Company", ["since"]),
        "KNOWS": ("Person", "Person", []),
    },
)

QUERIES = [
    "MATCH (p:Person) RETURN p",
    "MATCH (p:Persn)-[:ACTED_IM]->(m:Movie) RETURN p.nme, m.titel",
    "MATCH (n) RETURN m",
    "MATCH (",
    "",
    "CALL db.labels()",
    "MATCH (p:Person) RETURN COUNT { (p)-[:KNOWS]->() } AS n ORDER BY n DESC LIMIT 3",
    "UNWIND [1, 2, 3] AS x RETURN [y IN range(0, x) WHERE y % 2 = 0 | y * 2]",
    "MATCH (a:Person), (b:Movie) RETURN a, b SKIP -1",
    "MATCH (p:Person) WHERE p.age > 30 RETURN toUpper(p.name), avg(p.age), size()",
]


def corpus_queries(limit: int) -> list[str]:
    return optional_corpus_queries(("text2cypher_gpt4turbo.jsonl", "opencypher_tck.jsonl"), limit)


def run_threads(targets) -> list[BaseException]:
    """Runs each callable on its own thread; returns what they raised."""
    errors: list[BaseException] = []

    def wrap(fn):
        def run():
            try:
                fn()
            except BaseException as e:  # noqa: BLE001 - reported to the test
                errors.append(e)
        return run

    threads = [threading.Thread(target=wrap(fn)) for fn in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


# ---------------------------------------------------------------------------
# Concurrency


@pytest.mark.threads
def test_shared_validator_and_own_generators_under_threads():
    gw = Graphwarden(SCHEMA)
    queries = QUERIES * 20 + corpus_queries(600)
    expected = [gw.validate(q).to_json() for q in queries]
    types = CypherGenerator.supported_types()

    def generated(seed):
        gen = CypherGenerator(SCHEMA, seed=seed)
        return [gen.generate_batch(t, 5) for t in types]

    expected_generated = {seed: generated(seed) for seed in range(4)}
    mismatches: list[str] = []

    def batch_worker(offset):
        def run():
            order = queries[offset:] + queries[:offset]
            want = expected[offset:] + expected[:offset]
            for _ in range(4):
                got = [r.to_json() for r in gw.validate_batch(order)]
                if got != want:
                    mismatches.append(f"batch {offset}")
        return run

    def single_worker(step):
        def run():
            for i in range(0, len(queries), step):
                if gw.validate(queries[i]).to_json() != expected[i]:
                    mismatches.append(f"validate {queries[i]!r}")
        return run

    def generator_worker(seed):
        def run():
            for _ in range(3):
                if generated(seed) != expected_generated[seed]:
                    mismatches.append(f"generator {seed}")
        return run

    workers = [batch_worker(i * 7) for i in range(3)]
    workers += [single_worker(s) for s in (1, 2, 3)]
    workers += [generator_worker(s) for s in range(4)]
    assert run_threads(workers) == []
    assert mismatches == []


@pytest.mark.threads
def test_batch_of_a_list_mutated_from_another_thread():
    gw = Graphwarden(SCHEMA)
    expected = {gw.validate(q).to_json() for q in QUERIES}
    shared = list(QUERIES) * 50
    stop = threading.Event()

    def mutate():
        i = 0
        while not stop.is_set():
            i += 1
            shared.append(QUERIES[i % len(QUERIES)])
            shared[i % len(shared)] = QUERIES[(i * 7) % len(QUERIES)]
            if len(shared) > 2000:
                del shared[:1000]
            if i % 97 == 0:
                shared.reverse()

    mutator = threading.Thread(target=mutate)
    mutator.start()
    try:
        for _ in range(30):
            results = gw.validate_batch(shared)
            assert 0 < len(results) <= 2001
            assert {r.to_json() for r in results} <= expected
    finally:
        stop.set()
        mutator.join()


@pytest.mark.threads
def test_batch_texts_stay_alive_while_the_batch_runs():
    # The texts are made afresh by the sequence, so only the batch's own copy
    # of the sequence refers to them; meanwhile another thread makes strings
    # of the same sizes, which would take the memory of any text let go early.
    gw = Graphwarden(SCHEMA)
    count = 20000

    def text(i):
        return "".join(["MATCH (p:Persn) WHERE p.nme = 'n", str(i), "' RETURN p.name, ", str(i)])

    class Fresh:
        def __len__(self):
            return count

        def __getitem__(self, i):
            if i >= count:
                raise IndexError(i)
            return text(i)

    stop = threading.Event()

    def churn():
        made = [""] * 50000
        i = 0
        while not stop.is_set():
            i += 1
            made[i % len(made)] = "".join(["RETURN ", "y" * (40 + i % 25), str(i)])

    churner = threading.Thread(target=churn)
    churner.start()
    try:
        results = gw.validate_batch(Fresh())
    finally:
        stop.set()
        churner.join()
    assert [r.to_json() for r in results] == [gw.validate(text(i)).to_json() for i in range(count)]


# ---------------------------------------------------------------------------
# Hostile input

MB = 1 << 20


def nested(open_: str, close: str, depth: int, inner: str = "1") -> str:
    return open_ * depth + inner + close * depth


def count_subqueries(depth: int) -> str:
    inner = "MATCH (x:Person)"
    for i in range(depth):
        inner = f"MATCH (x{i}:Person) WHERE COUNT {{ {inner} }} > 0"
    return f"RETURN COUNT {{ {inner} }} AS c"


def call_subqueries(depth: int) -> str:
    inner = "RETURN 1 AS y"
    for _ in range(depth):
        inner = f"CALL {{ {inner} }} RETURN y"
    return inner


def list_comprehensions(depth: int) -> str:
    return "RETURN " + "[x IN " * depth + "[1]" + " | x]" * depth


def filler(size: int) -> str:
    unit = "MATCH (p:Person)-[:KNOWS]->(q:Person) WHERE p.age > 1 RETURN q.name UNION "
    return unit * (size // len(unit))


# Texts every query entry point must survive.
HOSTILE_TEXTS = {
    "empty": "",
    "whitespace": " \t\r\n" * 100,
    "1MB": "MATCH (n:Person) RETURN n " * (MB // 26),
    "16MB": "RETURN 1 // " + "x" * (16 * MB),
    "parens": "RETURN " + nested("(", ")", 100_000),
    "brackets": "RETURN " + nested("[", "]", 100_000),
    "braces": "RETURN " + nested("{a: ", "}", 100_000),
    "nots": "RETURN " + "NOT " * 100_000 + "true",
    "minuses": "RETURN " + "-" * 100_000 + "1",
    "count50": count_subqueries(50),
    "call50": call_subqueries(50),
    "listcomp40": list_comprehensions(40),
    "open_string": filler(MB) + "RETURN 'abc",
    "open_comment": filler(MB) + "RETURN 1 /* abc",
    "open_backtick": filler(MB) + "RETURN `abc",
    "nuls": "MATCH (n:Person\x00) RETURN n\x00" + "\x00" * 1000,
    "controls": "".join(chr(c) for c in range(32)) * 100,
    "astral": "MATCH (n:\U0001F600) RETURN n.`\U0010FFFF`",
}

LONE_SURROGATES = ["MATCH (n:\ud800) RETURN n", "\udfff", "RETURN '\udc80\ud83d'"]


def check_query_entry_points(gw: Graphwarden, text: str) -> None:
    result = gw.validate(text)
    assert isinstance(result, ValidationResult)
    assert result.is_valid == (not result.errors)
    info = parse_query(text)
    assert info.is_valid == (not any(d.code == "E101" for d in result.diagnostics))
    (batched,) = gw.validate_batch([text])
    assert batched.to_json() == result.to_json()


def lone_surrogates() -> None:
    gw = Graphwarden(SCHEMA)
    # A str with a lone surrogate has no UTF-8 form: Python's own
    # UnicodeEncodeError, from every entry point that takes text.
    for text in LONE_SURROGATES:
        for call in (gw.validate, parse_query, lambda t: gw.validate_batch(["RETURN 1", t]),
                     lambda t: Schema({t: []}, {}), lambda t: SCHEMA.has_node_label(t),
                     Schema.from_json):
            with pytest.raises(UnicodeEncodeError):
                call(text)
    assert gw.validate("RETURN 1").is_valid  # still usable


def many_labels() -> None:
    labels = {f"Label{i}": [f"p{i}", "name"] for i in range(10_000)}
    rels = {f"R{i}": (f"Label{i}", f"Label{i + 1}", ["w"]) for i in range(0, 10_000, 10)}
    schema = Schema(labels, rels)
    assert len(schema.node_labels()) == 10_000
    again = Schema.from_json(schema.to_json())
    assert again.node_labels() == schema.node_labels()
    assert Schema.from_dict(schema.to_dict()).rel_types() == schema.rel_types()
    gw = Graphwarden(schema)
    assert gw.validate("MATCH (n:Label9990)-[:R9990]->(:Label9991) RETURN n.p9990").is_valid
    fixed = gw.validate("MATCH (n:Labl9999) RETURN n").fixed_query
    assert fixed is None or fixed.startswith("MATCH (n:Label")
    gen = CypherGenerator(schema, seed=1)
    for t in CypherGenerator.supported_types():
        assert gw.validate(gen.generate(t)).is_valid
    assert "Label9999" in schema.to_prompt()


def odd_names() -> None:
    huge = "L" * MB
    for nodes, rels in [
        ({"": [""]}, {"": ("", "", [""])}),
        ({huge: [huge]}, {huge: (huge, huge, [huge])}),
        ({"\x00": ["`", "\\"]}, {"\n": ("\x00", "`", ["'"])}),
    ]:
        schema = Schema(nodes, rels)
        assert Schema.from_json(schema.to_json()).to_dict() == schema.to_dict()
        for render in (schema.to_prompt, schema.to_markdown, schema.to_cypher_context):
            assert isinstance(render(), str)
        gw = Graphwarden(schema)
        gen = CypherGenerator(schema, seed=7)
        # Names are written unquoted, so these queries need not parse; they
        # must still give results.
        for t in CypherGenerator.supported_types():
            check_query_entry_points(gw, gen.generate(t))
        check_query_entry_points(gw, "MATCH (n:``)-[:``]->() RETURN n.``")
        check_query_entry_points(gw, f"MATCH (n:{huge}) RETURN n.{huge}")


def huge_batch() -> None:
    gw = Graphwarden(SCHEMA)
    queries = (QUERIES * 10_001)[:100_000]
    results = gw.validate_batch(queries)
    assert len(results) == 100_000
    expected = {q: gw.validate(q).to_json() for q in QUERIES}
    for i in range(0, 100_000, 997):
        assert results[i].to_json() == expected[queries[i]]


def text_case(text: str):
    def run():
        check_query_entry_points(Graphwarden(SCHEMA), text)
    return run


CASES = {name: text_case(text) for name, text in HOSTILE_TEXTS.items()}
CASES.update(
    lone_surrogates=lone_surrogates,
    many_labels=many_labels,
    odd_names=odd_names,
    huge_batch=huge_batch,
)


@pytest.mark.parametrize("stack", ["main", "512KiB"])
@pytest.mark.parametrize("case", list(CASES))
def test_hostile_input(case, stack):
    if stack == "main":
        CASES[case]()
    else:
        on_small_stack(CASES[case])


@pytest.mark.parametrize(
    "text, outcome",
    [
        ("RETURN " + nested("(", ")", 100_000), "call limit reached"),
        ("RETURN " + "NOT " * 300_000 + "true", "call limit reached"),
        ("", "expected statement"),
        (filler(MB) + "RETURN 'abc", "= expected"),
    ],
    ids=["parens", "nots", "empty", "open_string"],
)
def test_hostile_input_is_a_syntax_error(text, outcome):
    result = Graphwarden(SCHEMA).validate(text)
    (message,) = result.syntax_errors
    assert outcome in message
    assert result.diagnostics[0].position_line is not None


# Inputs that take time quadratic in their size; each runs in its own
# interpreter so that a hang cannot stop the suite.
SLOW_INPUTS = {
    "misspelt_huge_name": """
        huge = "L" * (256 * 1024)
        gw = Graphwarden(Schema({huge: [huge]}, {huge: (huge, huge, [])}))
        label = gw.validate(f"MATCH (n:{huge[:-1]}) RETURN n").diagnostics[0]
        prop = gw.validate(f"MATCH (n:{huge}) RETURN n.{huge}x").diagnostics[0]
        assert label.suggestion_replacement == ":" + huge, label.code
        assert prop.suggestion_replacement == huge, prop.code
    """,
    "many_distinct_fixes": """
        import itertools, string
        gw = Graphwarden(Schema({"Person": ["name"]}, {}))
        names = ["name" + "".join(p) for p in itertools.product(string.ascii_lowercase, repeat=3)]
        names += ["nam" + "".join(p) for p in itertools.product(string.ascii_uppercase, repeat=3)]
        query = "MATCH (n:Person) RETURN " + ", ".join("n." + x for x in names)
        result = gw.validate(query)
        assert len(result.errors) == len(names)
        assert result.fixed_query == "MATCH (n:Person) RETURN " + ", ".join(["n.name"] * len(names))
    """,
}


@pytest.mark.parametrize(
    "case",
    [
        "misspelt_huge_name",
        "many_distinct_fixes",
    ],
)
def test_slow_input_is_answered(case):
    script = "from _graphwarden import Graphwarden, Schema\n" + textwrap.dedent(SLOW_INPUTS[case])
    try:
        done = subprocess.run([sys.executable, "-c", script], timeout=30, capture_output=True)
    except subprocess.TimeoutExpired:
        pytest.fail("no answer within 30 s")
    assert done.returncode == 0, done.stderr.decode()
