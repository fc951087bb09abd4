"""Prompt renderings of a schema: to_prompt, to_markdown, to_cypher_context."""

import pytest

from _graphwarden import Schema


@pytest.fixture
def company():
    return Schema(
        {"Person": ["name", "email", "age"], "Company": ["name", "founded"], "City": []},
        {"WORKS_FOR": ("Person", "Company", ["since", "role"]), "LIVES_IN": ("Person", "Town", [])},
    )


def test_to_prompt(company):
    assert company.to_prompt() == (
        "Graph Schema\n============\n\nNodes\n-----\n"
        "  :City\n"
        "  :Company" + " " * 19 + "  founded, name\n"
        "  :Person" + " " * 20 + "  age, email, name\n"
        "\nRelationships\n-------------\n"
        "  :LIVES_IN" + " " * 18 + "  (Person)-->(Town)\n"
        "  :WORKS_FOR" + " " * 17 + "  (Person)-->(Company)   role, since\n"
    )


def test_to_markdown(company):
    assert company.to_markdown() == (
        "### Nodes\n\n| Label | Properties |\n|---|---|\n"
        "| :City | \u2014 |\n"
        "| :Company | founded, name |\n"
        "| :Person | age, email, name |\n"
        "\n### Relationships\n\n| Type | Source \u2192 Target | Properties |\n|---|---|---|\n"
        "| :LIVES_IN | :Person \u2192 :Town | \u2014 |\n"
        "| :WORKS_FOR | :Person \u2192 :Company | role, since |\n"
    )


def test_to_cypher_context(company):
    assert company.to_cypher_context() == (
        "// Node labels and their properties\n"
        "(:City)\n"
        "(:Company {founded, name})\n"
        "(:Person {age, email, name})\n"
        "\n// Relationship types\n"
        "(:Person)-[:LIVES_IN]->(:Town)\n"
        "(:Person)-[:WORKS_FOR {role, since}]->(:Company)\n"
    )


def test_empty_schema_renders_headings_only():
    s = Schema({}, {})
    assert s.to_prompt() == (
        "Graph Schema\n============\n\nNodes\n-----\n\nRelationships\n-------------\n"
    )
    assert s.to_markdown() == (
        "### Nodes\n\n| Label | Properties |\n|---|---|\n"
        "\n### Relationships\n\n| Type | Source \u2192 Target | Properties |\n|---|---|---|\n"
    )
    assert s.to_cypher_context() == "// Node labels and their properties\n\n// Relationship types\n"


@pytest.mark.parametrize(
    "label, line",
    [
        ("L" * 26, "  :" + "L" * 26 + "  p\n"),
        ("L" * 30, "  :" + "L" * 30 + "  p\n"),
        ("L" * 25, "  :" + "L" * 25 + "   p\n"),
        # padded by code points, not bytes
        ("Épée日本", "  :Épée日本" + " " * 20 + "  p\n"),
        ("\U0001F600", "  :\U0001F600" + " " * 25 + "  p\n"),
    ],
)
def test_prompt_padding(label, line):
    prompt = Schema({label: ["p"]}, {}).to_prompt()
    assert prompt.split("-----\n", 1)[1].split("\nRelationships")[0] == line


def test_names_are_inserted_unchanged_and_sorted():
    s = Schema({"b|x {y}": ["z", "Z"], "B\nline": []}, {})
    assert s.to_cypher_context().splitlines()[1:3] == ["(:B", "line)"]
    assert "| :b|x {y} | Z, z |\n" in s.to_markdown()


def test_renderings_do_not_depend_on_construction_order():
    a = Schema({"A": ["x", "y"], "B": []}, {"R": ("A", "B", ["p", "q"])})
    b = Schema.from_json('{"nodes":{"B":[],"A":["y","x"]},"relationships":{"R":["A","B",["q","p"]]}}')
    for name in ("to_prompt", "to_markdown", "to_cypher_context"):
        assert getattr(a, name)() == getattr(b, name)()


@pytest.mark.parametrize("name", ["to_prompt", "to_markdown", "to_cypher_context"])
def test_renderings_take_no_arguments(company, name):
    with pytest.raises(TypeError) as info:
        getattr(company, name)(1)
    assert str(info.value) == f"Schema.{name}() takes 0 positional arguments but 1 was given"
