"""`graphwarden schema import`: structured schemas into schema files."""

import io
import json
import sys

import pytest

from _graphwarden import Schema
from graphwarden import cli

STRUCTURED = {
    "node_props": {"Person": [{"property": "name", "type": "STRING"}]},
    "rel_props": {},
    "relationships": [
        {"start": "Person", "type": "DIRECTED", "end": "Movie"},
        {"start": "Director", "type": "DIRECTED", "end": "Movie"},
    ],
    "metadata": {},
}


@pytest.fixture
def run(capsys, monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)

    def invoke(*args, stdin=""):
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(stdin.encode()), encoding="utf-8"))
        try:
            status = cli.main(list(args))
        except SystemExit as exit:
            status = exit.code
        out, err = capsys.readouterr()
        assert "Traceback" not in err
        return status, out, err

    return invoke


def test_import_writes_a_schema_file(run, tmp_path):
    (tmp_path / "structured.json").write_text(json.dumps(STRUCTURED), encoding="utf-8")
    status, out, err = run("schema", "import", "structured.json")
    assert (status, err) == (0, "")
    schema = Schema.from_json(out)
    assert schema.rel_endpoint_pairs("DIRECTED") == [("Person", "Movie"), ("Director", "Movie")]
    assert schema.node_labels() == ["Director", "Movie", "Person"]
    # The written file is usable by the other commands.
    (tmp_path / "s.json").write_text(out, encoding="utf-8")
    status, out, _ = run("schema", "prompt", "s.json")
    assert status == 0 and "(Person)-->(Movie), (Director)-->(Movie)" in out


def test_import_one_member_of_a_mapping(run):
    status, out, _ = run("schema", "import", "-", "--database", "db", stdin=json.dumps({"db": STRUCTURED}))
    assert status == 0 and Schema.from_json(out).has_rel_type("DIRECTED")


@pytest.mark.parametrize(
    ("stdin", "extra", "message"),
    [
        ("{", [], "graphwarden: <stdin>: not JSON: Expecting property name enclosed in double "
         "quotes: line 1 column 2 (char 1)\n"),
        ('{"db": {}}', [], "graphwarden: <stdin>: not a structured schema: "
         "'node_props' key missing from structured schema\n"),
        ('{"db": {}}', ["--database", "other"], "graphwarden: <stdin>: no schema named 'other'\n"),
        (json.dumps(dict(STRUCTURED, relationships=[{"start": "A"}])), [],
         "graphwarden: <stdin>: not a structured schema: Expected {'start': str, 'type': str, "
         "'end': str} for relationships[0]\n"),
    ],
)
def test_import_errors(run, stdin, extra, message):
    assert run("schema", "import", "-", *extra, stdin=stdin) == (2, "", message)
