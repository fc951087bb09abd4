"""Loads the bundled movies schema, prints it as a prompt would show it and,
when the validator is available, checks every bundled query against it."""

from pathlib import Path

import graphwarden
from graphwarden import Schema

HERE = Path(__file__).resolve().parent


def main():
    schema = Schema.from_json((HERE / "movies_schema.json").read_text(encoding="utf-8"))
    print(schema.to_prompt())

    validator_class = getattr(graphwarden, "Graphwarden", None)
    if validator_class is None:
        print("(this build has no validator: only the schema is shown)")
        return
    validator = validator_class(schema)
    for path in sorted((HERE / "queries").glob("*.cypher")):
        query = path.read_text(encoding="utf-8")
        result = validator.validate(query)
        print(f"== {path.name}: {'valid' if result.is_valid else 'invalid'}")
        for diagnostic in result.diagnostics:
            print(f"  {diagnostic.code} {diagnostic.severity}: {diagnostic.message}")
        if result.fixed_query is not None:
            print("  fixed query:")
            for line in result.fixed_query.splitlines():
                print("    " + line)


if __name__ == "__main__":
    main()
