"""The loop an application needs when a language model writes its Cypher.

Ask the model for a query, take the Cypher out of its answer, validate it in
the Neo4j dialect, take the validator's corrected query when every error has
a fix that is safe to apply, otherwise hand the findings back to the model,
each with its place in the query, and ask again; give up after a few rounds.

Run it as it stands: a scripted stand-in plays the model.
"""

from __future__ import annotations

from collections.abc import Callable, Iterator
from typing import Any

from graphwarden import Graphwarden, Schema, ValidationResult, extract_cypher

# A model takes a prompt and answers with text (prose, Markdown, Cypher).
Model = Callable[[str], str]


def feedback(query: str, result: ValidationResult) -> str:
    """The validator's findings, one per line, in a form a model can act on."""
    lines = []
    for d in result.diagnostics:
        place = ""
        if d.line is not None and d.start is not None and d.end is not None:
            place = f"line {d.line}, column {d.column}, at `{query[d.start:d.end]}`: "
        line = f"- {place}{d.code} ({d.severity}) {d.short_message}"
        if d.suggestion_description is not None:
            line += f" [{d.suggestion_description}]"
        lines.append(line)
    return "\n".join(lines)


def cypher_for(question: str, schema: Schema, model: Model, max_rounds: int = 3) -> str | None:
    """A query that answers the question and passes validation, or None."""
    validator = Graphwarden(schema, dialect="neo4j")
    prompt = (
        "You write Cypher for this Neo4j graph.\n\n"
        f"{schema.to_prompt()}\n"
        f"Write one Cypher query that answers: {question}\n"
    )
    for _ in range(max_rounds):
        answer = model(prompt)
        queries = extract_cypher(answer)
        if not queries:
            prompt += "\nYour answer held no Cypher query. Answer with the query in a ```cypher fence.\n"
            continue
        query = queries[0]
        result = validator.validate(query)
        if result.is_valid:
            return query  # warnings do not make a query invalid
        # In the Neo4j dialect a corrected query exists only when every error
        # has a safe fix (a close, unambiguous name; a reversed arrow).
        fixed = result.fixed_query
        if fixed is not None and validator.validate(fixed).is_valid:
            return fixed
        prompt += (
            f"\nYour query\n{query}\nwas rejected:\n{feedback(query, result)}\n"
            "Answer with a corrected query only.\n"
        )
    return None


def scripted_model(answers: list[str]) -> Model:
    """A stand-in for a real model that gives the answers in turn."""
    replies: Iterator[str] = iter(answers)

    def answer(prompt: str) -> str:
        reply = next(replies)
        print(f"--- prompt ({len(prompt)} characters); the model answers:\n{reply}")
        return reply

    return answer


# The structured schema a framework's Neo4j graph helper reads from a live
# database (node_props, rel_props, relationships).
STRUCTURED_SCHEMA: dict[str, Any] = {
    "node_props": {
        "Person": [{"property": "name", "type": "STRING"}, {"property": "born", "type": "INTEGER"}],
        "Movie": [{"property": "title", "type": "STRING"}, {"property": "released", "type": "INTEGER"}],
    },
    "rel_props": {"ACTED_IN": [{"property": "roles", "type": "LIST"}]},
    "relationships": [{"start": "Person", "type": "ACTED_IN", "end": "Movie"}],
}


def main() -> None:
    schema = Schema.from_structured_schema(STRUCTURED_SCHEMA)
    model = scripted_model(
        [
            # Round 1: prose around a query with a syntax error, which no fix can repair.
            "Here you go:\n```cypher\nMATCH (p:Person-[:ACTED_IN]->(m:Movie) RETURN m.title\n```",
            # Round 2: parses, but misspells a relationship type and uses an unbound variable.
            "MATCH (p:Person)-[:ACTD_IN]->(m:Movie)\nWHERE p.name = 'Tom Hanks'\nRETURN n.title",
            # Round 3: a misspelt label, which the validator corrects safely.
            "```\nMATCH (p:Persn)-[:ACTED_IN]->(m:Movie)\nWHERE p.name = 'Tom Hanks'\nRETURN m.title\n```",
        ]
    )
    query = cypher_for("Which movies did Tom Hanks act in?", schema, model)
    print(f"--- accepted query:\n{query}")


if __name__ == "__main__":
    main()
