"""The graphwarden command line: check, inspect, schema and generate."""

import io
import json
import os
import re
import subprocess
import sys
import types

import pytest

from graphwarden import cli
from _graphwarden import CypherGenerator, Graphwarden, Schema

SCHEMA = {
    "nodes": {"Person": ["name", "born"], "Movie": ["title", "released"]},
    "relationships": {"ACTED_IN": ["Person", "Movie", ["roles"]]},
}

W201 = (
    "W201 MATCH contains an unlabeled node with no WHERE clause; "
    "this will scan all nodes in the graph"
)


@pytest.fixture
def work(tmp_path, monkeypatch):
    """A working directory holding the schema as s.json."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "s.json").write_text(json.dumps(SCHEMA), encoding="utf-8")
    return tmp_path


@pytest.fixture
def run(capsys, monkeypatch):
    """Run the command in-process; returns (status, stdout, stderr)."""

    def invoke(*args, stdin=b""):
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(stdin), encoding="utf-8"))
        try:
            status = cli.main(list(args))
        except SystemExit as exit:  # argparse: --help and usage errors
            status = exit.code
        out, err = capsys.readouterr()
        assert "Traceback" not in err
        return status, out, err

    return invoke


def lines(text):
    return text.splitlines()


# ---------------------------------------------------------------- check


@pytest.mark.parametrize(
    "query, status, report",
    [
        ("MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name, m.title", 0, []),
        (
            "MATCH (p:Persn) RETURN p",
            1,
            ["q.cypher:1:9: E201 Unknown node label: :Persn, did you mean :Person?"],
        ),
        ("MATCH (n RETURN n", 1, ["q.cypher:1:10: E101 expected node_labels or properties"]),
        ("MATCH (n:Person)\nRETURN n,\n", 1, ["q.cypher:3:1: E101 expected not_expr"]),
        ("MATCH (n:Person)\r\nRETURN n,\r\n", 1, ["q.cypher:3:1: E101 expected not_expr"]),
        ("\ufeffMATCH (n RETURN n", 1, ["q.cypher:1:10: E101 expected node_labels or properties"]),
        ("MATCH (n) RETURN n", 0, ["q.cypher:1:7: " + W201]),
        (
            "MATCH (p:Person) RETURN p.nme, x",
            1,
            [
                "q.cypher:1:27: E303 Unknown property 'nme' on variable 'p' with label :Person, did you mean .name?",
                "q.cypher:1:32: E501 Variable 'x' is not bound in this scope",
            ],
        ),
    ],
)
def test_concise_format_prints_one_line_per_diagnostic(work, run, query, status, report):
    (work / "q.cypher").write_bytes(query.encode("utf-8"))
    code, out, err = run("check", "--schema", "s.json", "--format", "concise", "q.cypher")
    assert (code, lines(out)[:-1]) == (status, report)
    assert lines(out)[-1].startswith("Checked 1 query: ")
    assert err == ""


def test_check_many_files_in_order_with_summary(work, run):
    (work / "a.cypher").write_text("MATCH (m:Movi) RETURN m", encoding="utf-8")
    (work / "b.cypher").write_text("MATCH (n) RETURN n", encoding="utf-8")
    (work / "c.cypher").write_text("RETURN 1 FOO", encoding="utf-8")
    code, out, _ = run("check", "--schema", "s.json", "--format", "concise", "a.cypher", "b.cypher", "c.cypher")
    assert code == 1
    assert [line.split(" ")[0] for line in lines(out)] == [
        "a.cypher:1:9:",
        "b.cypher:1:7:",
        "c.cypher:1:10:",
        "Checked",
    ]
    assert lines(out)[-1] == "Checked 3 queries: 2 with errors, 1 with warnings (2 errors, 1 warning)"


@pytest.mark.parametrize("paths", [[], ["-"]])
def test_check_reads_one_query_from_stdin(work, run, paths):
    code, out, _ = run("check", "--schema", "s.json", *paths, stdin=b"MATCH (p:Persn) RETURN p")
    assert code == 1
    assert lines(out)[0] == "<stdin>:1:9: E201 Unknown node label: :Persn, did you mean :Person?"


@pytest.mark.parametrize("strict, status", [([], 0), (["--strict"], 1)])
def test_warnings_fail_only_under_strict(work, run, strict, status):
    code, out, _ = run("check", "--schema", "s.json", *strict, stdin=b"MATCH (n) RETURN n")
    assert code == status
    assert lines(out) == [
        "<stdin>:1:7: " + W201,
        " 1 | MATCH (n) RETURN n",
        "   |       ^^^",
        "Checked 1 query: 0 with errors, 1 with warnings (0 errors, 1 warning)",
    ]


def test_json_format_prints_one_record_per_query(work, run):
    (work / "a.cypher").write_text("MATCH (p:Persn) RETURN p;\nMATCH (\n", encoding="utf-8")
    (work / "q.jsonl").write_text('{"id": "r1", "cypher": "RETURN 1"}\n\n"MATCH (n RETURN n"\n', encoding="utf-8")
    code, out, _ = run("check", "--schema", "s.json", "--format", "json", "a.cypher", "--jsonl", "q.jsonl")
    records = [json.loads(line) for line in lines(out)]
    assert code == 1
    assert [(r["path"], r["line"], r["id"], r["query"]) for r in records] == [
        ("a.cypher", 1, None, "MATCH (p:Persn) RETURN p"),
        ("a.cypher", 2, None, "MATCH (\n"),
        ("q.jsonl", 1, "r1", "RETURN 1"),
        ("q.jsonl", 3, None, "MATCH (n RETURN n"),
    ]
    validator = Graphwarden(Schema.from_json(json.dumps(SCHEMA)))
    location = ("line", "column", "start", "end")
    for record in records:
        result = record["result"]
        placed = [{k: d.pop(k) for k in location} for d in result["diagnostics"]]
        assert result == json.loads(validator.validate(record["query"]).to_json())
        record["placed"] = placed
    # Locations are relative to the record's query.
    assert [(p["line"], p["column"], p["start"]) for p in records[1]["placed"]] == [(2, 1, 8)]
    assert [(p["line"], p["column"], p["start"]) for p in records[3]["placed"]] == [(1, 10, 9)]


# ---------------------------------------------------------------- fixes


def test_fix_prints_the_corrected_query_and_what_remains(work, run):
    code, out, _ = run(
        "check", "--schema", "s.json", "--format", "concise", "--fix", stdin=b"MATCH (p:Persn)\nRETURN p\n"
    )
    assert (code, lines(out)[1:5]) == (
        1,
        [
            "<stdin>: fixed query:",
            "    MATCH (p:Person)",
            "    RETURN p",
            "<stdin>: fixed 1 finding (E201), none remain",
        ],
    )
    # E501 has no fix: the safe fix of E303 is applied all the same.
    code, out, _ = run(
        "check", "--schema", "s.json", "--format", "concise", "--fix", stdin=b"MATCH (p:Person) RETURN p.nme, q"
    )
    assert lines(out)[2:4] == [
        "<stdin>: fixed query: MATCH (p:Person) RETURN p.name, q",
        "<stdin>: fixed 1 finding (E303), 1 remains",
    ]
    # A distant name is a suggestion in the message, not a safe fix.
    code, out, _ = run("check", "--schema", "s.json", "--format", "concise", "--fix", stdin=b"MATCH (p:Pers) RETURN p")
    assert not any("fixed" in line for line in lines(out))


def test_diff_shows_the_fix_as_a_unified_diff(work, run):
    (work / "q.cypher").write_text("MATCH (m:Movi)\nRETURN m.title;\nRETURN 1\n", encoding="utf-8")
    code, out, _ = run("check", "--schema", "s.json", "--format", "concise", "--diff", "q.cypher")
    assert lines(out)[1:8] == [
        "--- a/q.cypher",
        "+++ b/q.cypher",
        "@@ -1,3 +1,3 @@",
        "-MATCH (m:Movi)",
        "+MATCH (m:Movie)",
        " RETURN m.title;",
        " RETURN 1",
    ]
    assert lines(out)[8] == "q.cypher: fixed 1 finding (E201), none remain"
    assert (work / "q.cypher").read_text(encoding="utf-8").startswith("MATCH (m:Movi)")
    assert code == 1


def test_write_rewrites_fixable_files_and_keeps_the_rest(work, run):
    fixable, unfixable = work / "fixable.cypher", work / "unfixable.cypher"
    fixable.write_text("MATCH (p:Person) RETURN p.nme;\nMATCH (m:Movi) RETURN m\n", encoding="utf-8")
    unfixable.write_text("MATCH (p:Pers) RETURN q\n", encoding="utf-8")
    code, out, _ = run(
        "check", "--schema", "s.json", "--format", "concise", "--write", "fixable.cypher", "unfixable.cypher"
    )
    assert fixable.read_text(encoding="utf-8") == "MATCH (p:Person) RETURN p.name;\nMATCH (m:Movie) RETURN m\n"
    assert unfixable.read_text(encoding="utf-8") == "MATCH (p:Pers) RETURN q\n"
    assert "fixable.cypher: fixed 2 findings (E201, E303), none remain; rewritten" in lines(out)
    assert lines(out)[-1] == "Checked 3 queries: 3 with errors, 0 with warnings (4 errors, 0 warnings), 1 fixed"
    assert code == 1  # the unfixable file still has errors

    code, out, _ = run("check", "--schema", "s.json", "--write", "fixable.cypher")
    assert (code, lines(out)) == (0, ["Checked 2 queries: 0 with errors, 0 with warnings (0 errors, 0 warnings)"])


@pytest.mark.parametrize("args", [["--write"], ["--write", "-"], ["--write", "--jsonl", "q.jsonl"]])
def test_write_refuses_stdin_and_jsonl(work, run, args):
    code, out, err = run("check", "--schema", "s.json", *args)
    assert code == 2
    assert "--write rewrites query files" in err


# ---------------------------------------------------------------- JSON lines


def test_jsonl_locations_and_bad_lines(work, run):
    (work / "q.jsonl").write_bytes(
        b'"MATCH (p:Persn) RETURN p"\n'
        b'{"cypher": "MATCH (n RETURN n", "id": 7}\n'
        b"\n"
        b"not json\n"
        b'{"query": "RETURN 1"}\n'
        b'""\n'
        b'"RETURN \xff"\n'
        b'"RETURN \'\\ud800\'"\n'
        b'"RETURN 1"\n'
    )
    code, out, err = run("check", "--schema", "s.json", "--jsonl", "q.jsonl")
    assert lines(out) == [
        "q.jsonl:1:1:9: E201 Unknown node label: :Persn, did you mean :Person?",
        " 1 | MATCH (p:Persn) RETURN p",
        "   |         ^^^^^^",
        "q.jsonl:2:1:10: E101 expected node_labels or properties (id 7)",
        " 1 | MATCH (n RETURN n",
        "   |          ^",
        "Checked 3 queries: 2 with errors, 0 with warnings (2 errors, 0 warnings), 5 inputs not checked",
    ]
    assert lines(err) == [
        "graphwarden: q.jsonl:4: invalid JSON: Expecting value at column 1",
        'graphwarden: q.jsonl:5: expected a JSON string or an object with a "cypher" string',
        "graphwarden: q.jsonl:6: empty query",
        "graphwarden: q.jsonl:7: not UTF-8 text (byte 0xff)",
        "graphwarden: q.jsonl:8: not Unicode text (lone surrogate U+D800)",
    ]
    assert code == 2


class RecordingValidator:
    """Passes calls through to a real validator and records batch sizes."""

    batches = []

    def __init__(self, schema, **options):
        self.inner = Graphwarden(schema, **options)

    def validate_batch(self, queries):
        RecordingValidator.batches.append(len(queries))
        return self.inner.validate_batch(queries)

    def validate(self, query):
        return self.inner.validate(query)


def test_jsonl_goes_through_validate_batch_in_chunks(work, run, monkeypatch):
    monkeypatch.setattr(cli, "BATCH_SIZE", 4)
    monkeypatch.setattr(cli.gw, "Graphwarden", RecordingValidator)
    RecordingValidator.batches = []
    queries = ["MATCH (p:Person) RETURN p" if i % 3 else "MATCH (p:Persn) RETURN p" for i in range(10)]
    (work / "q.jsonl").write_text("".join(json.dumps(q) + "\n" for q in queries), encoding="utf-8")
    code, out, _ = run("check", "--schema", "s.json", "--format", "concise", "--jsonl", "q.jsonl")
    assert RecordingValidator.batches == [4, 4, 2]
    assert [line.split(":")[1] for line in lines(out)[:-1]] == ["1", "4", "7", "10"]
    assert lines(out)[-1] == "Checked 10 queries: 4 with errors, 0 with warnings (4 errors, 0 warnings)"
    assert code == 1


def test_jsonl_is_streamed(work, monkeypatch):
    """Results of the first chunk are written before the input is read to its end."""
    monkeypatch.setattr(cli, "BATCH_SIZE", 2)
    out = io.StringIO()
    seen_at_line = {}

    class Lines:
        def __init__(self):
            self.number = 0

        def readline(self):
            self.number += 1
            seen_at_line[self.number] = out.getvalue().count("\n")
            return b'"MATCH (x:Nope) RETURN x"\n' if self.number <= 6 else b""

    class Stdin:
        buffer = Lines()

    monkeypatch.setattr(sys, "stdin", Stdin())
    monkeypatch.setattr(sys, "stdout", out)
    assert cli.main(["check", "--schema", "s.json", "--format", "concise", "--jsonl", "-"]) == 1
    # Each chunk of two is reported before the next lines are read.
    assert [seen_at_line[n] for n in (1, 3, 5)] == [0, 2, 4]
    assert out.getvalue().count("E201") == 6


# ---------------------------------------------------------------- bad input


@pytest.mark.parametrize(
    "files, args, message",
    [
        ({}, ["check", "--schema", "missing.json", "-"], "graphwarden: cannot read missing.json: No such file or directory"),
        (
            {"bad.json": b'{"nodes":{}}'},
            ["check", "--schema", "bad.json", "-"],
            "graphwarden: bad.json: Invalid Schema JSON: missing field `relationships` at line 1 column 12",
        ),
        (
            {"bad.json": b'{"nodes": {"A": "x"},\n "relationships": {}}'},
            ["schema", "prompt", "bad.json"],
            'graphwarden: bad.json: Invalid Schema JSON: invalid type: string "x", expected a sequence at line 1 column 19',
        ),
        (
            {"latin1.json": b'{"nodes": {"Caf\xe9": []}, "relationships": {}}'},
            ["generate", "--schema", "latin1.json", "--type", "create"],
            "graphwarden: latin1.json: not UTF-8 text (byte 0xe9 at line 1)",
        ),
        ({}, ["check", "--schema", "s.json", "nowhere.cypher"], "graphwarden: cannot read nowhere.cypher: No such file or directory"),
        ({"dir/x": b""}, ["check", "--schema", "s.json", "dir"], "graphwarden: cannot read dir: Is a directory"),
        ({"q.cypher": b"MATCH (n)\nRETURN '\xff'"}, ["check", "--schema", "s.json", "q.cypher"], "graphwarden: q.cypher: not UTF-8 text (byte 0xff at line 2)"),
        ({"q.cypher": b""}, ["check", "--schema", "s.json", "q.cypher"], "graphwarden: q.cypher: empty query"),
        ({"q.cypher": b" \n\t\n"}, ["inspect", "q.cypher"], "graphwarden: q.cypher: empty query"),
        ({}, ["check", "--schema", "s.json", "--jsonl", "none.jsonl"], "graphwarden: cannot read none.jsonl: No such file or directory"),
    ],
)
def test_bad_input_is_reported_in_one_line(work, run, files, args, message):
    for name, data in files.items():
        path = work / name
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(data)
    code, out, err = run(*args, stdin=b"RETURN 1")
    assert code == 2
    assert message in lines(err)


def test_bad_file_does_not_stop_the_others(work, run):
    (work / "bad.cypher").write_text("MATCH (p:Persn) RETURN p", encoding="utf-8")
    code, out, err = run("check", "--schema", "s.json", "--format", "concise", "missing.cypher", "bad.cypher")
    assert code == 2
    assert lines(out) == [
        "bad.cypher:1:9: E201 Unknown node label: :Persn, did you mean :Person?",
        "Checked 1 query: 1 with errors, 0 with warnings (1 error, 0 warnings), 1 input not checked",
    ]


@pytest.mark.parametrize(
    "args, message",
    [
        ([], "usage: graphwarden"),
        (["check", "q.cypher"], "no schema: give --schema or set schema in graphwarden.toml"),
        (["lint"], "invalid choice: 'lint'"),
        (["schema", "yaml", "s.json"], "invalid choice: 'yaml'"),
        (["generate", "--schema", "s.json", "--type", "nope"], "invalid choice: 'nope'"),
        (["generate", "--schema", "s.json", "--type", "create", "-n", "-1"], "must not be negative: -1"),
        (["generate", "--schema", "s.json", "--type", "create", "--seed", str(2**64)], "must be below 2**64"),
        (["check", "--schema", "s.json", "-", "--jsonl", "-"], "standard input (-) can be read only once"),
    ],
)
def test_usage_errors_exit_2(work, run, args, message):
    code, out, err = run(*args)
    assert code == 2
    assert message in err


@pytest.mark.parametrize("command", ["check", "inspect", "schema", "generate"])
def test_every_command_has_help(run, command):
    code, out, _ = run(command, "--help")
    assert code == 0
    assert out.startswith(f"usage: graphwarden {command}")


def python_m_graphwarden(*args):
    """The command as `python -m graphwarden`, importing what this test imports."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path if p))
    return [sys.executable, "-m", "graphwarden", *args], env


def test_module_entry_point_reports_without_traceback(work):
    (work / "bad.json").write_text("{", encoding="utf-8")
    command, env = python_m_graphwarden("schema", "json", "bad.json")
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == "graphwarden: bad.json: Invalid Schema JSON: EOF while parsing an object at line 1 column 1\n"


def test_closed_output_pipe_ends_quietly(work):
    command, env = python_m_graphwarden("generate", "--schema", "s.json", "--type", "create", "-n", "200000")
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert process.stdout.readline().startswith(b"CREATE (n:")
    process.stdout.close()
    stderr = process.stderr.read()
    process.wait()
    assert stderr == b""


# ---------------------------------------------------------------- inspect


def test_inspect_text_and_json(work, run):
    query = b"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name"
    code, out, _ = run("inspect", stdin=query)
    assert (code, lines(out)) == (
        0,
        ["valid: yes", "labels: Movie, Person", "relationship types: ACTED_IN", "properties: name"],
    )
    code, out, _ = run("inspect", "--format", "json", "-", stdin=query)
    assert json.loads(out) == {
        "errors": [],
        "is_valid": True,
        "labels_used": ["Movie", "Person"],
        "properties_used": ["name"],
        "rel_types_used": ["ACTED_IN"],
    }


def test_inspect_of_a_syntax_error_exits_1(work, run):
    code, out, _ = run("inspect", stdin=b"MATCH (n RETURN n")
    assert code == 1
    assert lines(out)[:2] == ["valid: no", "labels: (none)"]
    assert lines(out)[4] == "error: Parse error:  --> 1:10"
    assert lines(out)[-1].endswith("= expected node_labels or properties")


# ---------------------------------------------------------------- schema and generate


@pytest.mark.parametrize(
    "form, method",
    [("prompt", "to_prompt"), ("markdown", "to_markdown"), ("cypher", "to_cypher_context")],
)
def test_schema_renderings(work, run, form, method):
    code, out, _ = run("schema", form, "s.json")
    expected = getattr(Schema.from_json((work / "s.json").read_text(encoding="utf-8")), method)()
    assert (code, out) == (0, expected)


def test_schema_json_round_trips(work, run):
    code, out, _ = run("schema", "json", "-", stdin=json.dumps(SCHEMA).encode())
    assert code == 0 and out.endswith("}\n") and "\n" not in out[:-1]
    assert Schema.from_json(out).to_dict() == Schema.from_json(json.dumps(SCHEMA)).to_dict()


def test_generate_is_seeded_and_chunked(work, run, monkeypatch):
    schema = Schema.from_json(json.dumps(SCHEMA))
    expected = CypherGenerator(schema, seed=7).generate_batch("match_where_return", 5)
    monkeypatch.setattr(cli, "GENERATE_CHUNK", 2)
    code, out, _ = run("generate", "--schema", "s.json", "--type", "match_where_return", "-n", "5", "--seed", "7")
    assert (code, lines(out)) == (0, expected)
    assert run("generate", "--schema", "s.json", "--type", "create", "-n", "0")[:2] == (0, "")


# ---------------------------------------------------------------- progress


class FakeTerminal(io.StringIO):
    def isatty(self):
        return True


def test_progress_bar_only_on_a_terminal_and_after_a_delay():
    now = [0.0]
    terminal = FakeTerminal()
    progress = cli.Progress(terminal, total=200, delay=0.5, clock=lambda: now[0])
    progress.advance(50)
    progress.count(10)
    assert terminal.getvalue() == ""  # short runs stay quiet
    now[0] = 1.0
    progress.advance(50)
    progress.count(10)
    assert terminal.getvalue().endswith("[###############---------------]  50% 20 queries\x1b[K")
    progress.clear()
    assert terminal.getvalue().endswith("\r\x1b[K")

    piped = io.StringIO()
    quiet = cli.Progress(piped, total=10, delay=0.0, clock=lambda: now[0])
    quiet.advance(5)
    quiet.count(5)
    quiet.clear()
    assert piped.getvalue() == ""


# ---------------------------------------------------------------- output forms

THREE = "MATCH (p:Persn) RETURN p;\nMATCH (n) RETURN n;\n\tMATCH (x RETURN x\n"


def test_text_format_shows_the_source_line_under_a_finding(work, run):
    (work / "q.cypher").write_text(THREE, encoding="utf-8")
    code, out, _ = run("check", "--schema", "s.json", "--select", "E1", "q.cypher")
    assert (code, lines(out)) == (
        1,
        [
            "q.cypher:3:11: E101 expected node_labels or properties",
            " 3 | \tMATCH (x RETURN x",
            "   | \t         ^",
            "Checked 3 queries: 1 with errors, 0 with warnings (1 error, 0 warnings)",
        ],
    )


def test_statistics_count_findings_per_code(work, run):
    (work / "q.cypher").write_text(THREE + ";MATCH (m:Movi) RETURN m", encoding="utf-8")
    code, out, _ = run("check", "--schema", "s.json", "--format", "concise", "--statistics", "q.cypher")
    assert lines(out)[-4:] == [
        "Checked 4 queries: 3 with errors, 1 with warnings (3 errors, 1 warning)",
        "2  E201  UnknownNodeLabel",
        "1  E101  ParseError",
        "1  W201  UnlabeledFullScan",
    ]


@pytest.mark.parametrize(
    "flags, codes, status",
    [
        ([], ["E201", "W201", "E101"], 1),
        (["--select", "E"], ["E201", "E101"], 1),
        (["--select", "e2,W"], ["E201", "W201"], 1),
        (["--ignore", "E1", "--ignore", "W201"], ["E201"], 1),
        (["--select", "W"], ["W201"], 0),  # unselected errors do not fail the run
        (["--select", "W", "--strict"], ["W201"], 1),
        (["--select", "E", "--ignore", "E"], [], 0),
    ],
)
def test_select_and_ignore(work, run, flags, codes, status):
    (work / "q.cypher").write_text(THREE, encoding="utf-8")
    code, out, _ = run("check", "--schema", "s.json", "--format", "concise", *flags, "q.cypher")
    assert [line.split(" ")[1] for line in lines(out)[:-1]] == codes
    assert code == status


@pytest.mark.parametrize("flag", [["--select", "X1"], ["--ignore", "E1234"], ["--select", "E,W2x"]])
def test_select_refuses_what_is_no_code(work, run, flag):
    code, _, err = run("check", "--schema", "s.json", *flag)
    assert code == 2 and "not a code or a code prefix" in err


def test_identical_findings_on_one_span_are_reported_once(work, run, monkeypatch):
    class Doubled:
        def __init__(self, result):
            self.diagnostics = result.diagnostics * 2
            self.fixed_query = None

    class DoublingValidator(RecordingValidator):
        def validate_batch(self, queries):
            return [Doubled(r) for r in self.inner.validate_batch(queries)]

    monkeypatch.setattr(cli.gw, "Graphwarden", DoublingValidator)
    code, out, _ = run("check", "--schema", "s.json", "--format", "concise", stdin=b"MATCH (n RETURN n")
    assert lines(out) == [
        "<stdin>:1:10: E101 expected node_labels or properties",
        "Checked 1 query: 1 with errors, 0 with warnings (1 error, 0 warnings)",
    ]


def test_sarif_log(work, run):
    (work / "q.cypher").write_text("MATCH (p:Persn) RETURN p;\nMATCH (n {a: 'ü'} RETURN n", encoding="utf-8")
    (work / "q.jsonl").write_text('\n{"id": 4, "cypher": "MATCH (n RETURN n"}\n', encoding="utf-8")
    code, out, _ = run("check", "--schema", "s.json", "--format", "sarif", "q.cypher", "--jsonl", "q.jsonl")
    log = json.loads(out)
    assert code == 1 and log["version"] == "2.1.0"
    (run_,) = log["runs"]
    assert run_["columnKind"] == "unicodeCodePoints"
    assert [r["id"] for r in run_["tool"]["driver"]["rules"]] == ["E101", "E201"]
    summary = [
        (
            r["ruleId"],
            r["level"],
            r["message"]["text"],
            r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
            r["locations"][0]["physicalLocation"].get("region"),
        )
        for r in run_["results"]
    ]
    assert summary[1:] == [
        (
            "E101",
            "error",
            "expected or_kw, xor_kw, and_kw, comparison_op, or postfix_op",
            "q.cypher",
            {"startLine": 2, "startColumn": 17, "endLine": 2, "endColumn": 18},  # code points
        ),
        (
            "E101",
            "error",
            "expected node_labels or properties (query line 1, column 10) (id 4)",
            "q.jsonl",
            {"startLine": 2},
        ),
    ]
    assert summary[0][:4] == ("E201", "error", "Unknown node label: :Persn, did you mean :Person?", "q.cypher")


def test_github_annotations(work, run):
    (work / "a,b.cypher").write_text("MATCH (n) RETURN n;\nMATCH (n RETURN n", encoding="utf-8")
    code, out, _ = run("check", "--schema", "s.json", "--format", "github", "a,b.cypher")
    assert code == 1
    assert lines(out)[1:] == [
        "::error file=a%2Cb.cypher,line=2,col=10,title=E101::expected node_labels or properties"
    ]
    assert lines(out)[0].startswith("::warning file=a%2Cb.cypher,") and lines(out)[0].endswith(
        "title=W201::MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the graph"
    )


def test_id_key_names_the_record(work, run):
    (work / "q.jsonl").write_text(
        '{"key": "a-1", "id": 9, "cypher": "MATCH (n RETURN n"}\n{"cypher": "MATCH (n RETURN n"}\n',
        encoding="utf-8",
    )
    code, out, _ = run("check", "--schema", "s.json", "--format", "concise", "--id-key", "key", "--jsonl", "q.jsonl")
    assert lines(out)[:2] == [
        "q.jsonl:1:1:10: E101 expected node_labels or properties (key a-1)",
        "q.jsonl:2:1:10: E101 expected node_labels or properties",
    ]


def test_version(run):
    code, out, _ = run("--version")
    assert code == 0 and re.fullmatch(r"graphwarden \d+\.\d+\.\d+\S*\n", out)


# ---------------------------------------------------------------- suppressions


def test_inline_suppression_and_unused_report(work, run):
    (work / "q.cypher").write_text(
        "MATCH (n RETURN n // graphwarden: ignore[E1]\n;MATCH (n RETURN n // graphwarden: ignore[W2]\n"
        ";MATCH (n RETURN n // graphwarden: ignore\n;RETURN 4 // graphwarden: ignore[E101]\n",
        encoding="utf-8",
    )
    code, out, _ = run("check", "--schema", "s.json", "--format", "concise", "--report-unused-ignores", "q.cypher")
    assert lines(out) == [
        "q.cypher:2:11: E101 expected node_labels or properties",
        "q.cypher:2:20: unused suppression: graphwarden: ignore[W2]",
        "q.cypher:4:11: unused suppression: graphwarden: ignore[E101]",
        "Checked 4 queries: 1 with errors, 0 with warnings (1 error, 0 warnings)",
    ]
    assert code == 1


# ---------------------------------------------------------------- settings


@pytest.mark.parametrize(
    "files, flags, codes",
    [
        ({"graphwarden.toml": 'schema = "s.json"\nselect = ["E2"]\n'}, [], ["E201"]),
        ({"graphwarden.toml": 'schema = "s.json"\nselect = ["E2"]\n'}, ["--select", "W"], ["W201"]),
        ({"pyproject.toml": '[tool.graphwarden]\nschema = "s.json"\nignore = ["W"]\n'}, [], ["E201", "E101"]),
        (
            {
                "graphwarden.toml": 'schema = "s.json"\nignore = ["E"]\n',
                "sub/pyproject.toml": '[project]\nname = "x"\n',  # no table of ours: passed over
            },
            [],
            ["W201"],
        ),
        (
            {"pyproject.toml": '[tool.graphwarden]\nignore = ["E"]\n', "sub/graphwarden.toml": 'schema = "../s.json"\n'},
            [],
            ["E201", "W201", "E101"],  # the nearest file wins whole
        ),
        ({"graphwarden.toml": "strict = true\n"}, ["--schema", "../s.json", "--select", "W"], ["W201"]),
    ],
)
def test_settings_files_from_the_directory_upwards(work, run, monkeypatch, files, flags, codes):
    for name, text in files.items():
        (work / name).parent.mkdir(exist_ok=True)
        (work / name).write_text(text, encoding="utf-8")
    (work / "sub").mkdir(exist_ok=True)
    (work / "sub" / "q.cypher").write_text(THREE, encoding="utf-8")
    monkeypatch.chdir(work / "sub")
    code, out, err = run("check", "--format", "concise", *flags, "q.cypher")
    assert [line.split(" ")[1] for line in lines(out)[:-1]] == codes, err
    if "strict" in files.get("graphwarden.toml", ""):
        assert code == 1


@pytest.mark.parametrize(
    "text, message",
    [
        ("colour = 1\n", "graphwarden.toml: unknown setting 'colour'"),
        ('select = "E"\n', "graphwarden.toml: 'select' must be a list of codes"),
        ('select = ["Q"]\n', "graphwarden.toml: not a code or a code prefix: 'Q'"),
        ('dialect = "sql"\nschema = "s.json"\n', "graphwarden.toml: dialect must be 'core' or 'neo4j', not 'sql'"),
        ("schema = \n", "graphwarden.toml: invalid TOML"),
    ],
)
def test_bad_settings_are_reported_in_one_line(work, run, text, message):
    (work / "graphwarden.toml").write_text(text, encoding="utf-8")
    code, _, err = run("check", "--schema", "s.json", stdin=b"RETURN 1")
    assert code == 2 and lines(err)[-1].startswith("graphwarden: " + message)


@pytest.mark.parametrize(
    "flags, config, dialect",
    [
        ([], "", "core"),
        (["--dialect", "neo4j"], "", "neo4j"),
        ([], 'dialect = "neo4j"\n', "neo4j"),
        (["--dialect", "core"], 'dialect = "neo4j"\n', "core"),
    ],
)
def test_dialect_reaches_the_validator(work, run, monkeypatch, flags, config, dialect):
    made = []

    class Recording(RecordingValidator):
        def __init__(self, schema, **options):
            made.append(options.get("dialect"))
            self.inner = Graphwarden(schema, **options)

    monkeypatch.setattr(cli.gw, "Graphwarden", Recording)
    (work / "graphwarden.toml").write_text(config, encoding="utf-8")
    code, _, _ = run("check", "--schema", "s.json", *flags, stdin=b"RETURN 1")
    assert (code, made) == (0, [dialect])


@pytest.mark.parametrize("dialect, status, code", [("core", 0, "W103"), ("neo4j", 1, "E701")])
def test_dialect_changes_the_findings(work, run, dialect, status, code):
    out = run("check", "--schema", "s.json", "--format", "concise", "--dialect", dialect, stdin=b"RETURN toInt('1')")
    assert (out[0], lines(out[1])[0].split(" ")[1]) == (status, code)


# ---------------------------------------------------------------- safe fixes


def fake(code, start, end, original, replacement, safe=True):
    return types.SimpleNamespace(
        code=code, start=start, end=end, suggestion_original=original,
        suggestion_replacement=replacement, suggestion_safe=safe, severity="error",
    )


QUERY = "MATCH (a:Persn) WHERE a.nme = ':Persn' RETURN a.nme // :Persn"


@pytest.mark.parametrize(
    "diagnostics, fixed, codes",
    [
        ([fake("E201", 8, 14, ":Persn", ":Person")], QUERY.replace(":Persn)", ":Person)"), ["E201"]),
        ([fake("E201", 8, 14, ":Persn", ":Person", safe=False)], QUERY, []),
        ([fake("E201", 8, 14, ":Persn", ":Person", safe=None)], QUERY, []),
        ([fake("W999", 8, 14, ":Persn", ":Person")], QUERY, []),  # not selected
        ([fake("E303", 22, 27, "nme", "name")], QUERY.replace("a.nme =", "a.name ="), ["E303"]),  # wider span
        (
            [fake("E303", 22, 27, "nme", "name"), fake("E303", 46, 51, "nme", "name")],
            QUERY.replace("a.nme", "a.name"),
            ["E303", "E303"],
        ),
        ([fake("E201", 8, 14, ":Persn", ":Person"), fake("E201", 8, 14, ":Persn", ":Person")],
         QUERY.replace(":Persn)", ":Person)"), ["E201", "E201"]),
        ([fake("E201", 8, 14, ":Persn", ":Person"), fake("E201", 8, 14, ":Persn", ":Human")], QUERY, []),
        ([fake("E201", 8, 14, ":Persn", ":Person"), fake("E202", 9, 15, "Persn)", "X")], QUERY, []),
        (
            [fake("E201", 8, 14, ":Persn", ":Person"), fake("E202", 9, 15, "Persn)", "X"),
             fake("E203", 12, 13, "s", "S"), fake("E303", 24, 27, "nme", "name")],
            QUERY.replace("a.nme =", "a.name ="),
            ["E303"],
        ),
        (
            [fake("E201", 8, 14, ":Persn", ":Person"), fake("E201", 8, 14, ":Persn", ":Human"),
             fake("E201", 8, 14, ":Persn", ":Person")],
            QUERY,
            [],
        ),
        ([fake("E201", 8, 14, ":Prson", ":Person")], QUERY, []),  # the span does not hold the original
    ],
)
def test_safe_fix_replaces_only_the_spans_of_safe_selected_fixes(diagnostics, fixed, codes):
    result = types.SimpleNamespace(diagnostics=diagnostics, fixed_query=None)
    selected = cli.Selection(["E"], [])
    assert cli.safe_fix(QUERY, result, selected) == (fixed, codes)


def test_fix_never_leaves_more_errors(work, run):
    (work / "q.cypher").write_text("MATCH (p:Persn) RETURN p.x, p.y", encoding="utf-8")
    code, out, _ = run("check", "--schema", "s.json", "--format", "concise", "--write", "q.cypher")
    # :Person would be right, but then both properties are unknown: two errors for one.
    assert (work / "q.cypher").read_text(encoding="utf-8") == "MATCH (p:Persn) RETURN p.x, p.y"
    assert code == 1 and not any("fixed" in line for line in lines(out))


# ---------------------------------------------------------------- answers of language models


def test_extract_checks_the_cypher_in_an_answer(work, run):
    (work / "answer.md").write_text(
        "Sure! Here it is:\n\n```cypher\nMATCH (p:Persn)\nRETURN p.name, x\n```\n\nHope this helps.", encoding="utf-8"
    )
    (work / "refusal.md").write_text("I cannot write that query.", encoding="utf-8")
    code, out, err = run("check", "--schema", "s.json", "--extract", "answer.md", "refusal.md")
    assert lines(out)[-1] == "Checked 1 query: 1 with errors, 0 with warnings (2 errors, 0 warnings), 1 input not checked"
    assert lines(err) == ["graphwarden: refusal.md: no Cypher query found"]
    assert code == 2
