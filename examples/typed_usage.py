"""Every part of the graphwarden API with its types spelt out.

CI runs `mypy --strict` over this file, so it shows that the package's type
information matches how the API is meant to be used; it also runs as a
program.
"""

from __future__ import annotations

from graphwarden import (
    CypherGenerator,
    Graphwarden,
    QueryInfo,
    Schema,
    ValidationDiagnostic,
    ValidationResult,
    parse_query,
)


def build_schema() -> Schema:
    nodes: dict[str, list[str]] = {"Person": ["name", "born"], "Movie": ["title", "released"]}
    relationships: dict[str, tuple[str, str, list[str]]] = {
        "ACTED_IN": ("Person", "Movie", ["roles"]),
    }
    schema = Schema(nodes, relationships)

    # Lookups.
    labels: list[str] = schema.node_labels()
    types: list[str] = schema.rel_types()
    known: bool = schema.has_node_label("Person") and schema.has_rel_type("ACTED_IN")
    props: list[str] = schema.node_properties("Person") + schema.rel_properties("ACTED_IN")
    endpoints: tuple[str, str] | None = schema.rel_endpoints("ACTED_IN")
    assert labels == ["Movie", "Person"] and types == ["ACTED_IN"] and known
    assert props == ["born", "name", "roles"] and endpoints == ("Person", "Movie")

    # Dict and JSON forms, merging.
    exported = schema.to_dict()
    title_props: list[str] = exported["nodes"]["Movie"]
    source, target, rel_props = exported["relationships"]["ACTED_IN"]
    assert title_props == ["released", "title"] and (source, target, rel_props) == ("Person", "Movie", ["roles"])
    again: Schema = Schema.from_dict(exported)
    text: str = again.to_json()
    reviews = Schema({"User": ("name",)}, {"REVIEWED": ("User", "Movie", ("rating",))})
    merged: Schema = Schema.from_json(text).merge(reviews)
    assert merged.node_labels() == ["Movie", "Person", "User"]

    # Renderings for prompts.
    for rendering in (schema.to_prompt(), schema.to_markdown(), schema.to_cypher_context()):
        assert rendering.endswith("\n")
    return merged


def describe(diagnostic: ValidationDiagnostic) -> str:
    where = ""
    line: int | None = diagnostic.position_line
    col: int | None = diagnostic.position_col
    if line is not None and col is not None:
        where = f" at {line}:{col}"
    fix: str | None = diagnostic.suggestion_replacement
    original: str | None = diagnostic.suggestion_original
    hint: str | None = diagnostic.suggestion_description
    text = f"{diagnostic.code} {diagnostic.code_name} [{diagnostic.severity}]{where}: {diagnostic.message}"
    if fix is not None and original is not None and hint is not None:
        text += f" ({hint})"
    return text


def validate(schema: Schema) -> None:
    validator = Graphwarden(schema)
    copy: Schema = validator.schema
    assert copy.node_labels() == schema.node_labels()

    result: ValidationResult = validator.validate("MATCH (p:Persn) RETURN p")
    assert not result and len(result) == 1 and not result.is_valid
    errors: list[str] = result.errors + result.syntax_errors + result.semantic_errors + result.warnings
    fixed: str | None = result.fixed_query
    assert fixed == "MATCH (p:Person) RETURN p" and len(errors) == 2
    for diagnostic in result.diagnostics:
        print(describe(diagnostic))
        entry = diagnostic.to_dict()
        code: str = entry["code"]
        line: int | None = entry["position_line"]
        assert code == diagnostic.code and line is None

    as_dict = result.to_dict()
    valid: bool = as_dict["is_valid"]
    first_code: str = as_dict["diagnostics"][0]["code"]
    assert not valid and first_code == "E201"
    as_json: str = result.to_json()
    assert as_json.startswith('{"diagnostics":[')

    batch: list[ValidationResult] = validator.validate_batch(["RETURN 1", "MATCH ("])
    assert [r.is_valid for r in batch] == [True, False]
    assert batch[1].diagnostics[0].position_line == 1


def inspect() -> None:
    info: QueryInfo = parse_query("MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name")
    assert info and info.is_valid and info.errors == []
    used: list[str] = info.labels_used + info.rel_types_used + info.properties_used
    assert used == ["Movie", "Person", "ACTED_IN", "name"]


def generate(schema: Schema) -> None:
    kinds: list[str] = CypherGenerator.supported_types()
    generator = CypherGenerator(schema, seed=7)
    one: str = generator.generate(kinds[0])
    many: list[str] = generator.generate_batch("create", 3)
    unseeded = CypherGenerator(schema, seed=None)
    validator = Graphwarden(schema)
    for query in [one, *many, unseeded.generate("match_relationship")]:
        assert validator.validate(query).is_valid, query


def main() -> None:
    schema = build_schema()
    validate(schema)
    inspect()
    generate(schema)
    print("typed usage: all checks passed")


if __name__ == "__main__":
    main()
