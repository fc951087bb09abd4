"""The examples of the documentation are what the command prints."""

import contextlib
import doctest
import io
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

from graphwarden import cli

DOCS = Path(__file__).resolve().parents[2] / "docs"

EXAMPLE = re.compile(
    r"^## (?P<code>[EW]\d{3}) \w+ \((?:error|warning)\)\n.*?"
    r"(?:```|~~~)cypher\n(?P<query>.*?)(?:```|~~~)\n\n```text\n(?P<output>.*?)```",
    re.S | re.M,
)


def diagnostic_examples():
    """The schema the examples use, and the examples of the core dialect and
    those of the Neo4j dialect (the part of the page under its heading).
    That every code of the registry has one example is checked beside the
    registry, in the C++ unit tests."""
    text = (DOCS / "diagnostics.md").read_text(encoding="utf-8")
    schema = json.loads(re.search(r"```json\n(.*?)```", text, re.S).group(1))
    core, neo4j = text.split("\n# The Neo4j dialect\n")
    return schema, [m.groupdict() for m in EXAMPLE.finditer(core)], [
        m.groupdict() for m in EXAMPLE.finditer(neo4j)]


def test_every_code_section_is_replayed():
    # Every section of a code yields an example the tests below replay.
    _, core, neo4j = diagnostic_examples()
    text = (DOCS / "diagnostics.md").read_text(encoding="utf-8")
    headings = re.findall(r"^## ([EW]\d{3}) ", text, re.M)
    assert core and neo4j
    assert [e["code"] for e in core + neo4j] == headings


def check_example(example, directory, *options):
    """Runs `check --format concise` over the example's query against the
    page's schema, in `directory`; returns the exit status and the finding
    lines (the summary line left out)."""
    (directory / "movies.json").write_text(json.dumps(diagnostic_examples()[0]), encoding="utf-8")
    (directory / "query.cypher").write_text(example["query"], encoding="utf-8")
    out = io.StringIO()
    previous = os.getcwd()
    os.chdir(directory)
    try:
        with contextlib.redirect_stdout(out):
            status = cli.main(["check", "--format", "concise", *options, "--schema", "movies.json",
                               "query.cypher"])
    finally:
        os.chdir(previous)
    return status, out.getvalue().splitlines()[:-1]


@pytest.mark.parametrize("example", diagnostic_examples()[1], ids=lambda e: e["code"])
def test_diagnostic_example_output(example, tmp_path):
    status, lines = check_example(example, tmp_path)
    assert lines == example["output"].splitlines()
    assert all(line.split(" ")[1] == example["code"] for line in lines)
    assert status == (1 if example["code"].startswith("E") else 0)


@pytest.mark.parametrize("example", diagnostic_examples()[2], ids=lambda e: e["code"])
def test_neo4j_dialect_example_output(example, tmp_path):
    _, lines = check_example(example, tmp_path, "--dialect", "neo4j")
    # E711-E716 follow the syntax error, whose line the example leaves out.
    if example["code"].startswith("E71"):
        assert lines[0].split(" ")[1] == "E101"
        lines = lines[1:]
    assert lines == example["output"].splitlines()
    assert [line.split(" ")[1] for line in lines] == [example["code"]]


# ---------------------------------------------------------------- command sessions

FILE_BLOCK = re.compile(r"^```\w+ file=(?P<name>\S+)\n(?P<body>.*?)^```\n", re.S | re.M)
CONSOLE_BLOCK = re.compile(r"^```console\n(?P<body>.*?)^```\n", re.S | re.M)


def doc_files(text):
    return {m["name"]: m["body"] for m in FILE_BLOCK.finditer(text)}


def doc_sessions(text):
    """(command, expected output) of every `$ ` line of the console blocks."""
    sessions = []
    for block in CONSOLE_BLOCK.finditer(text):
        for chunk in re.split(r"^\$ ", block["body"], flags=re.M)[1:]:
            command, _, output = chunk.partition("\n")
            sessions.append((command, output))
    return sessions


def run_session(command, directory):
    """Run `[cd DIR && ]graphwarden ARGS` in-process; returns stdout then stderr."""
    words = shlex.split(command)
    cwd = directory
    if words[0] == "cd":
        assert words[2] == "&&"
        cwd, words = directory / words[1], words[3:]
    assert words[0] == "graphwarden"
    out, err = io.StringIO(), io.StringIO()
    previous = os.getcwd()
    os.chdir(cwd)
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            try:
                cli.main(words[1:])
            except SystemExit:
                pass
    finally:
        os.chdir(previous)
    return out.getvalue() + err.getvalue()


def materialise(files, directory):
    for name, body in files.items():
        path = directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(body, encoding="utf-8")


CLI_TEXT = (DOCS / "cli.md").read_text(encoding="utf-8")


@pytest.mark.parametrize("command, output", doc_sessions(CLI_TEXT), ids=[c for c, _ in doc_sessions(CLI_TEXT)])
def test_cli_doc_session(command, output, tmp_path):
    materialise(doc_files(CLI_TEXT), tmp_path)
    assert run_session(command, tmp_path) == output


def test_cli_doc_has_sessions_for_every_check_form():
    commands = " ".join(command for command, _ in doc_sessions(CLI_TEXT))
    for option in ("--format concise", "--format json", "--format github", "--statistics", "--select",
                   "--jsonl", "--diff", "--report-unused-ignores", "schema diagram", "--format dot"):
        assert option in commands


# ---------------------------------------------------------------- Python sessions


def test_usage_doc_sessions():
    """The `pycon` blocks of usage.md, as doctests sharing the schema its first example builds."""
    text = (DOCS / "usage.md").read_text(encoding="utf-8")
    namespace = {}
    exec(re.search(r"^```python\n(.*?)^```$", text, re.S | re.M).group(1), namespace)
    assert "schema" in namespace
    parser, runner = doctest.DocTestParser(), doctest.DocTestRunner()
    report = io.StringIO()
    blocks = re.findall(r"^```pycon\n(.*?)^```$", text, re.S | re.M)
    for number, block in enumerate(blocks):
        test = parser.get_doctest(block, namespace, f"usage.md pycon {number}", "usage.md", 0)
        runner.run(test, out=report.write, clear_globs=False)
        namespace.update(test.globs)  # a doctest works on a copy of the names
    assert runner.failures == 0, report.getvalue()
    assert len(blocks) >= 3 and runner.tries >= 10


def test_repair_loop_example_accepts_the_safely_fixed_query():
    example = DOCS.parent / "examples" / "repair_loop.py"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path if p))
    done = subprocess.run([sys.executable, str(example)], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    # Three rounds: a syntax error, an unfixable answer, then a label the validator fixes safely.
    assert done.stdout.count("the model answers:") == 3
    assert done.stdout.endswith(
        "--- accepted query:\nMATCH (p:Person)-[:ACTED_IN]->(m:Movie)\nWHERE p.name = 'Tom Hanks'\nRETURN m.title\n"
    )
