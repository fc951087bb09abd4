"""Schema diagrams: Mermaid and Graphviz, through the command line."""

import json
import os
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from graphwarden import Schema
from graphwarden.diagram import schema_to_dot, schema_to_mermaid

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

SCHEMA = Schema(
    {"Person": ["name", "born"], "Movie": ["title"], 'Odd "Label"': []},
    {"ACTED_IN": ("Person", "Movie", ["roles"]), "LIKES": ("Person", 'Odd "Label"', [])},
)


def test_mermaid_lists_labels_with_properties_and_one_arrow_per_pair():
    assert schema_to_mermaid(SCHEMA).splitlines() == [
        "flowchart LR",
        '    n0["<b>Movie</b><br/>title"]',
        '    n1["<b>Odd #quot;Label#quot;</b>"]',
        '    n2["<b>Person</b><br/>born<br/>name"]',
        '    n2 -->|"ACTED_IN<br/>roles"| n0',
        '    n2 -->|"LIKES"| n1',
    ]


def test_dot_lists_labels_with_properties_and_one_arrow_per_pair():
    assert schema_to_dot(SCHEMA).splitlines()[4:] == [
        '    "Movie" [label="Movie\\l  title\\l"];',
        '    "Odd \\"Label\\"" [label="Odd \\"Label\\"\\l"];',
        '    "Person" [label="Person\\l  born\\l  name\\l"];',
        '    "Person" -> "Movie" [label="ACTED_IN\\nroles"];',
        '    "Person" -> "Odd \\"Label\\"" [label="LIKES"];',
        "}",
    ]


def test_every_endpoint_pair_gets_an_arrow():
    schema = Schema(
        {"Actor": [], "Director": [], "Movie": []},
        {"DIRECTED": [("Actor", "Movie", []), ("Director", "Movie", ["year"])]},
    )
    arrows = [line for line in schema_to_mermaid(schema).splitlines() if "-->" in line]
    assert arrows == ['    n0 -->|"DIRECTED<br/>year"| n2', '    n1 -->|"DIRECTED<br/>year"| n2']


@pytest.mark.parametrize("args, render", [([], schema_to_mermaid), (["--format", "dot"], schema_to_dot)])
def test_schema_diagram_command(tmp_path, monkeypatch, capsys, args, render):
    from graphwarden import cli

    monkeypatch.chdir(tmp_path)
    (tmp_path / "s.json").write_text(SCHEMA.to_json(), encoding="utf-8")
    assert cli.main(["schema", "diagram", "s.json", *args]) == 0
    assert capsys.readouterr().out == render(SCHEMA)
    assert cli.main(["schema", "prompt", "s.json", "--format", "dot"]) == 2
    assert "--format chooses the form of a diagram" in capsys.readouterr().err


def test_dot_output_renders_to_svg():
    dot = shutil.which("dot")
    if dot is None:
        if os.environ.get("CI") == "true":
            pytest.fail("Graphviz's dot is missing; the test command installs the graphviz package")
        pytest.skip("Graphviz's dot is not installed")
    schema = Schema.from_json((EXAMPLES / "movies_schema.json").read_text(encoding="utf-8"))
    done = subprocess.run([dot, "-Tsvg"], input=schema_to_dot(schema), capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    svg = ElementTree.fromstring(done.stdout)
    texts = {t.text for t in svg.iter("{http://www.w3.org/2000/svg}text")}
    assert {"Person", "Movie", "Genre", "ACTED_IN", "roles", "IN_GENRE"} <= texts
    edges = [g for g in svg.iter("{http://www.w3.org/2000/svg}g") if g.get("class") == "edge"]
    assert len(edges) == len(json.loads(schema.to_json())["relationships"])
