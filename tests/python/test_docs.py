"""The examples of the documentation are what the command prints."""

import json
import re
from pathlib import Path

import pytest

from graphwarden import Graphwarden, Schema, cli

DOCS = Path(__file__).resolve().parents[2] / "docs"

CODES = [
    "E101", "E201", "E202", "E203", "E211", "E301", "E302", "E303", "E304", "E401",
    "E501", "E502", "E601", "E602", "E611", "E612", "E613", "E614", "E603",
    "W101", "W103", "W104", "W201", "W202",
]
# The codes of the Neo4j dialect.
NEO4J_CODES = ["E701", "E702", "E703", "E711", "E712", "E713", "E714", "E715", "E716",
               "E801", "E802", "E803", "E811", "E812", "E813", "E814", "E821", "E822",
               "E831", "E832", "E833", "E841", "E842"]

EXAMPLE = re.compile(
    r"^## (?P<code>[EW]\d{3}) \w+ \((?:error|warning)\)\n.*?"
    r"(?:```|~~~)cypher\n(?P<query>.*?)(?:```|~~~)\n\n```text\n(?P<output>.*?)```",
    re.S | re.M,
)


def diagnostic_examples():
    text = (DOCS / "diagnostics.md").read_text(encoding="utf-8")
    schema = json.loads(re.search(r"```json\n(.*?)```", text, re.S).group(1))
    return schema, [m.groupdict() for m in EXAMPLE.finditer(text)]


def test_every_code_has_one_example():
    _, examples = diagnostic_examples()
    assert sorted(e["code"] for e in examples) == sorted(CODES + NEO4J_CODES)


@pytest.mark.parametrize(
    "example",
    [e for e in diagnostic_examples()[1] if e["code"] not in NEO4J_CODES],
    ids=lambda e: e["code"],
)
def test_diagnostic_example_output(example, tmp_path, monkeypatch, capsys):
    schema, _ = diagnostic_examples()
    monkeypatch.chdir(tmp_path)
    (tmp_path / "movies.json").write_text(json.dumps(schema), encoding="utf-8")
    (tmp_path / "query.cypher").write_text(example["query"], encoding="utf-8")
    status = cli.main(["check", "--schema", "movies.json", "query.cypher"])
    out = capsys.readouterr().out.splitlines()
    assert out[:-1] == example["output"].splitlines()
    assert all(line.split(" ")[1] == example["code"] for line in out[:-1])
    assert status == (1 if example["code"].startswith("E") else 0)


@pytest.mark.parametrize(
    "example",
    [e for e in diagnostic_examples()[1] if e["code"] in NEO4J_CODES],
    ids=lambda e: e["code"],
)
def test_neo4j_dialect_example_output(example):
    schema, _ = diagnostic_examples()
    validator = Graphwarden(Schema.from_json(json.dumps(schema)), dialect="neo4j")
    diagnostics = validator.validate(example["query"]).diagnostics
    lines = [cli.format_diagnostic("query.cypher", d, True) for d in diagnostics]
    # E711-E716 follow the syntax error, whose line the example leaves out.
    if example["code"].startswith("E71"):
        assert diagnostics[0].code == "E101"
        lines = lines[1:]
    assert lines == example["output"].splitlines()
    assert [line.split(" ")[1] for line in lines] == [example["code"]]
