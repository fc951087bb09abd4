"""The Python surface of validation: Graphwarden, ValidationResult,
ValidationDiagnostic, auto-correction and the parallel batch."""

import gc
import json
import os
import subprocess
import sys
import threading
import time

import pytest

from _graphwarden import Graphwarden, Schema, ValidationDiagnostic, ValidationResult
from conftest import MOVIE_NODES, MOVIE_RELS, on_small_stack, optional_corpus_queries

NODES, RELS = MOVIE_NODES, MOVIE_RELS

DIAGNOSTIC_KEYS = [
    "code", "code_name", "severity", "message", "suggestion_original",
    "suggestion_replacement", "suggestion_description", "position_line", "position_col",
]
RESULT_KEYS = [
    "is_valid", "errors", "syntax_errors", "semantic_errors", "warnings", "fixed_query",
    "diagnostics",
]


@pytest.fixture(scope="module")
def schema():
    return Schema(NODES, RELS)


@pytest.fixture(scope="module")
def gw(schema):
    return Graphwarden(schema)


# ---------------------------------------------------------------------------
# Graphwarden


def test_constructor_takes_a_schema_copy():
    schema = Schema(NODES, RELS)
    gw = Graphwarden(schema=schema)
    assert repr(gw) == "Graphwarden()"
    first, second = gw.schema, gw.schema
    assert first is not second and first is not schema
    assert first.to_dict() == second.to_dict() == schema.to_dict()
    assert type(first) is Schema
    assert Graphwarden.schema.__doc__ == "The schema this validator was constructed with."


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: Graphwarden(42), "argument 'schema': 'int' object cannot be cast as 'Schema'"),
        (lambda: Graphwarden(), "Graphwarden.__new__() missing 1 required positional argument: 'schema'"),
        (lambda: Graphwarden(Schema({}, {})).validate(1),
         "argument 'query': 'int' object cannot be cast as 'str'"),
        (lambda: Graphwarden(Schema({}, {})).validate(querry="x"),
         "Graphwarden.validate() got an unexpected keyword argument 'querry'"),
        (lambda: Graphwarden(Schema({}, {})).validate_batch(["RETURN 1", 2]),
         "argument 'queries': 'int' object cannot be cast as 'str'"),
        (lambda: Graphwarden(Schema({}, {})).validate_batch(5),
         "argument 'queries': 'int' object cannot be cast as 'Sequence'"),
        (lambda: Graphwarden(Schema({}, {})).validate_batch({"RETURN 1": 1}),
         "argument 'queries': 'dict' object cannot be cast as 'Sequence'"),
    ],
)
def test_wrong_arguments_raise_type_error(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_a_str_is_not_a_batch(gw):
    with pytest.raises(TypeError) as info:
        gw.validate_batch("RETURN 1")
    assert str(info.value).startswith("argument 'queries': ")
    assert "str" in str(info.value)


@pytest.mark.parametrize("cls", [ValidationResult, ValidationDiagnostic])
def test_result_types_are_not_constructible(cls):
    with pytest.raises(TypeError):
        cls()


# ---------------------------------------------------------------------------
# ValidationResult and ValidationDiagnostic


def test_valid_result(gw):
    r = gw.validate("MATCH (n:Person) RETURN n")
    assert r.is_valid is True and bool(r) is True and len(r) == 0
    assert r.fixed_query is None
    assert repr(r) == "ValidationResult(is_valid=true, errors=[])"
    assert r.to_json() == (
        '{"diagnostics":[],"errors":[],"fixed_query":null,"is_valid":true,'
        '"semantic_errors":[],"syntax_errors":[],"warnings":[]}'
    )


def test_result_with_a_fixable_error(gw):
    r = gw.validate("MATCH (n:Persn) RETURN n")
    assert bool(r) is False and len(r) == 1
    message = "Unknown node label: :Persn, did you mean :Person?"
    assert r.errors == r.semantic_errors == [message]
    assert r.syntax_errors == [] and r.warnings == []
    assert r.fixed_query == "MATCH (n:Person) RETURN n"
    (d,) = r.diagnostics
    assert d.to_dict() == {
        "code": "E201", "code_name": "UnknownNodeLabel", "severity": "error",
        "message": message, "suggestion_original": ":Persn",
        "suggestion_replacement": ":Person", "suggestion_description": "Replace :Persn with :Person",
        "position_line": None, "position_col": None,
    }
    assert list(d.to_dict()) == DIAGNOSTIC_KEYS
    assert repr(d) == (
        f"ValidationDiagnostic(code='E201', severity='error', message='{message}', "
        "suggestion=':Person')"
    )
    assert repr(r) == f'ValidationResult(is_valid=false, errors=["{message}"])'
    as_dict = r.to_dict()
    assert list(as_dict) == RESULT_KEYS
    assert as_dict["diagnostics"] == [d.to_dict()]
    assert json.loads(r.to_json()) == {
        **{k: v for k, v in as_dict.items() if k != "diagnostics"},
        "diagnostics": [{k: v for k, v in d.to_dict().items() if v is not None}],
    }


def test_syntax_error_result(gw):
    r = gw.validate("MATCH (n RETURN n")
    (d,) = r.diagnostics
    assert (d.code, d.code_name, d.severity) == ("E101", "ParseError", "error")
    assert (d.position_line, d.position_col) == (1, 10)
    assert d.suggestion_original is d.suggestion_replacement is d.suggestion_description is None
    assert r.errors == r.syntax_errors == [d.message] and r.semantic_errors == []
    assert repr(d) == f"ValidationDiagnostic(code='E101', severity='error', message='{d.message}')"
    text = r.to_json()
    member_names = list(json.loads(text)["diagnostics"][0])
    assert member_names == ["code", "code_name", "message", "position_col", "position_line", "severity"]
    # The message's line feeds are escaped in JSON and in the repr.
    assert "\n" not in text and "\\n" in text
    assert "\n" not in repr(r) and repr(r).startswith('ValidationResult(is_valid=false, errors=[" --> 1:10\\n')


def test_json_members_are_sorted_and_escaped():
    gw = Graphwarden(Schema({'Pe"rso\\': ["name"]}, {}))
    r = gw.validate('MATCH (n:`Pe"rso\\\t`), (m:Movie) RETURN n.caf\u00e9')
    assert any('"' in e and "\\" in e and "\t" in e for e in r.errors)
    text = r.to_json()
    parsed = json.loads(text)
    assert parsed["errors"] == r.errors
    # Sorted members, compact, quote/backslash/control characters escaped and
    # everything else raw: exactly what the json module writes.
    assert text == json.dumps(parsed, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def test_warnings_only_result(gw):
    r = gw.validate("MATCH (n) RETURN n")
    assert r.is_valid and len(r) == 0 and r.fixed_query is None
    (d,) = r.diagnostics
    assert d.severity == "warning" and d.code == "W201"
    assert r.warnings == [d.message]
    assert d.suggestion_original is None and d.position_line is None
    assert json.loads(r.to_json())["diagnostics"][0].keys() == {"code", "code_name", "message", "severity"}


def test_returned_lists_are_fresh(gw):
    r = gw.validate("MATCH (n:Persn) RETURN n")
    r.errors.append("x")
    r.diagnostics.clear()
    assert r.errors == ["Unknown node label: :Persn, did you mean :Person?"]
    assert len(r.diagnostics) == 1
    assert r.diagnostics[0] is not r.diagnostics[0]
    assert r.to_dict() is not r.to_dict()


def test_docstrings():
    assert ValidationResult.errors.__doc__ == "All errors (syntax + semantic) combined."
    assert ValidationResult.warnings.__doc__ == (
        "Advisory warnings (not errors \u2014 query still runs, but may be slow or incorrect)."
    )
    assert ValidationResult.to_json.__doc__ == "Return the result as a compact JSON string."
    assert ValidationDiagnostic.code.__doc__ == 'Short error code (e.g. "E201").'
    assert ValidationDiagnostic.severity.__doc__ == '"error" or "warning".'
    doc = Graphwarden.validate_batch.__doc__
    assert doc.startswith(
        "Validate multiple queries at once and return one ``ValidationResult`` per query.\n\n"
    )
    assert "parallel" in doc and "lock" in doc
    assert Graphwarden.validate_batch.__text_signature__ == "($self, queries)"
    assert Graphwarden.__text_signature__ == "(schema)"


# ---------------------------------------------------------------------------
# Auto-correction


@pytest.mark.parametrize(
    "query, fixed",
    [
        ("MATCH (p:Persn) RETURN p", "MATCH (p:Person) RETURN p"),
        ("MATCH (p:Persn)-[:ACTED_IM]->(m:Movi) RETURN p",
         "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p"),
        ("MATCH (p:Persn) MATCH (q:Persn) RETURN p, q", "MATCH (p:Person) MATCH (q:Person) RETURN p, q"),
        # The fix rewrites the property it is about, not the literal.
        ("MATCH (p:Person) WHERE p.nme = 'nme' RETURN p",
         "MATCH (p:Person) WHERE p.name = 'nme' RETURN p"),
        # An error without a suggestion blocks the correction.
        ("MATCH (p:Persn) RETURN q", None),
        ("MATCH (p:Xyzzy) RETURN p", None),
        ("CALL db.labels()", None),
    ],
)
def test_fixed_query(gw, query, fixed):
    assert gw.validate(query).fixed_query == fixed


# ---------------------------------------------------------------------------
# Bad input never raises


@pytest.mark.parametrize(
    "query",
    [
        "", "   \n\t", "\x00\x01\x02", "MATCH (n:Person) RETURN n" * 40000,
        "RETURN " + "NOT " * 100000 + "true",
        "RETURN 1" + " + 1" * 100000,
        "RETURN n" + ".a" * 100000,
        "RETURN " + "[" * 50000 + "]" * 50000,
        "MATCH (n:\U0001F600) RETURN n",
    ],
    ids=["empty", "blank", "control", "1MB", "nots", "plus", "props", "lists", "emoji"],
)
def test_any_text_gives_a_result(gw, query):
    r = gw.validate(query)
    assert isinstance(r, ValidationResult)
    assert isinstance(r.to_json(), str)
    assert gw.validate_batch([query])[0].to_dict() == r.to_dict()


def test_deep_queries_on_a_small_thread_stack(gw):
    queries = [
        "RETURN " + "NOT " * 480 + "u",
        "RETURN 1" + " + 1" * 480 + " + u",
        "RETURN u" + ".a" * 480,
        "RETURN " + "[" * 480 + "u" + "]" * 480,
    ]
    outcomes = on_small_stack(lambda: [gw.validate(q).to_dict() for q in queries])
    assert outcomes == [gw.validate(q).to_dict() for q in queries]


# ---------------------------------------------------------------------------
# validate_batch


MIXED = [
    "MATCH (n:Person) RETURN n",
    "MATCH (",
    "MATCH (n:Persn) RETURN n",
    "MATCH (n) RETURN m",
    "",
    "CALL db.labels()",
    "MATCH (a:Person)-[:ACTED_IN]->(m:Movie) WHERE a.nme = 'x' RETURN m.title",
]


def test_batch_basics(gw):
    assert gw.validate_batch([]) == []
    assert gw.validate_batch(()) == []
    first, second = gw.validate_batch(("RETURN 1", "MATCH ("))
    assert first.is_valid
    assert [d.code for d in second.diagnostics] == ["E101"]


def corpus_queries(limit):
    return optional_corpus_queries(("text2cypher_gpt4turbo.jsonl",), limit)


def test_batch_equals_single(gw):
    queries = MIXED * 300 + corpus_queries(2000)
    batch = gw.validate_batch(queries)
    assert len(batch) == len(queries)
    assert [r.to_json() for r in batch] == [gw.validate(q).to_json() for q in queries]


def test_attributes_agree_with_to_dict(gw):
    # The attributes read a kept result directly, to_dict reads it whole.
    for r in gw.validate_batch(MIXED + corpus_queries(500)) + [gw.validate(q) for q in MIXED]:
        whole = r.to_dict()
        diagnostics = whole.pop("diagnostics")
        assert {name: getattr(r, name) for name in whole} == whole
        assert [d.to_dict() for d in r.diagnostics] == diagnostics
        assert len(r) == len(r.errors)
        assert r.errors is not r.errors  # a new list on every read


@pytest.mark.threads
def test_batch_from_several_threads(gw):
    queries = MIXED * 200
    expected = [gw.validate(q).to_json() for q in queries]
    failures = []

    def run(offset):
        rotated = queries[offset:] + queries[:offset]
        want = expected[offset:] + expected[:offset]
        for _ in range(3):
            got = [r.to_json() for r in gw.validate_batch(rotated)]
            if got != want:
                failures.append(offset)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


@pytest.mark.threads
def test_batch_releases_the_interpreter_lock(gw):
    # Another Python thread keeps running while a large batch runs: it must
    # get time in the middle of the batch, not only before or after it.
    queries = MIXED * 3000
    stamps = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            stamps.append(time.perf_counter())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.perf_counter()
        gw.validate_batch(queries)
        end = time.perf_counter()
    finally:
        done.set()
        ticker.join()
    third = (end - start) / 3
    assert any(start + third <= t <= end - third for t in stamps)


@pytest.mark.threads
@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_batch_in_a_forked_child(gw):
    expected = [r.to_json() for r in gw.validate_batch(MIXED * 50)]
    pid = os.fork()
    if pid == 0:
        ok = False
        try:
            ok = [r.to_json() for r in gw.validate_batch(MIXED * 50)] == expected
        finally:
            os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    assert [r.to_json() for r in gw.validate_batch(MIXED * 50)] == expected


@pytest.mark.threads
def test_batch_at_interpreter_shutdown(tmp_path):
    # A daemon thread still inside a batch when the interpreter exits must not
    # hang or crash the exit.
    script = tmp_path / "shutdown.py"
    script.write_text(
        "import threading\n"
        "from _graphwarden import Graphwarden, Schema\n"
        "gw = Graphwarden(Schema({'Person': ['name']}, {}))\n"
        "gw.validate_batch(['RETURN 1'] * 10)\n"
        "threading.Thread(target=lambda: gw.validate_batch(['MATCH (n:Person) RETURN n'] * 200000),"
        " daemon=True).start()\n"
        "print('done')\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    proc = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=60, env=env)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "done\n"


def test_unencodable_text_raises_unicode_error(gw):
    # A str with a lone surrogate has no UTF-8 form: the interpreter's own
    # error, for a single query and inside a batch alike.
    with pytest.raises(UnicodeEncodeError):
        gw.validate("RETURN '\ud800'")
    with pytest.raises(UnicodeEncodeError):
        gw.validate_batch(["RETURN 1", "RETURN '\ud800'"])


# ---------------------------------------------------------------------------
# References


LEAK_CALLS = {
    "validate": lambda gw: gw.validate("MATCH (n:Persn) RETURN n"),
    "validate_syntax_error": lambda gw: gw.validate("MATCH ("),
    "batch": lambda gw: gw.validate_batch(["MATCH (n:Persn) RETURN n", "MATCH ("]),
    "conversions": lambda gw: [
        (r.to_dict(), r.to_json(), repr(r), r.errors, r.warnings, r.fixed_query,
         [(d.to_dict(), repr(d), d.message, d.position_line) for d in r.diagnostics])
        for r in [gw.validate("MATCH (n:Persn) WHERE m.x = 1 RETURN n"), gw.validate("MATCH (")]
    ],
    "schema": lambda gw: gw.schema,
    "construct": lambda gw: Graphwarden(gw.schema),
    "bad_batch": lambda gw: gw.validate_batch(["RETURN 1", 5]),
    "bad_query": lambda gw: gw.validate(query=None),
}


@pytest.mark.skipif(
    sys.getallocatedblocks() == 0,
    reason="Python's own allocator is off (PYTHONMALLOC=malloc), so blocks are not counted",
)
@pytest.mark.parametrize("name", list(LEAK_CALLS))
def test_calls_do_not_leak_python_objects(gw, name):
    call, n = LEAK_CALLS[name], 500

    def run():
        for _ in range(n):
            try:
                call(gw)
            except (TypeError, UnicodeEncodeError):
                pass

    run()
    growth = []
    for _ in range(3):
        gc.collect()
        before = sys.getallocatedblocks()
        run()
        gc.collect()
        growth.append(sys.getallocatedblocks() - before)
    # A leak of one object per call grows every round by at least n.
    assert min(growth) < n // 10, growth
