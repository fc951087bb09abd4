"""The loop an application needs when a language model writes its Cypher.

Ask the model for a query, validate it, take the validator's corrected query
when it could fix every error, otherwise hand the diagnostics back to the
model and ask again; give up after a few rounds.

Run it as it stands: a scripted stand-in plays the model.
"""

from __future__ import annotations

from collections.abc import Callable, Iterator

from graphwarden import Graphwarden, Schema, ValidationResult

# A model takes a prompt and answers with a query text.
Model = Callable[[str], str]


def feedback(result: ValidationResult) -> str:
    """The validator's findings, one per line, in a form a model can act on."""
    lines = []
    for diagnostic in result.diagnostics:
        line = f"- {diagnostic.code} ({diagnostic.severity}): {diagnostic.message}"
        if diagnostic.suggestion_description is not None:
            line += f" [{diagnostic.suggestion_description}]"
        lines.append(line)
    return "\n".join(lines)


def cypher_for(question: str, schema: Schema, model: Model, max_rounds: int = 3) -> str | None:
    """A query that answers the question and passes validation, or None."""
    validator = Graphwarden(schema)
    prompt = (
        "You write Cypher for this graph.\n\n"
        f"{schema.to_prompt()}\n"
        f"Write one Cypher query that answers: {question}\n"
    )
    for _ in range(max_rounds):
        query = model(prompt)
        result = validator.validate(query)
        if result.is_valid:
            return query  # warnings do not make a query invalid
        fixed = result.fixed_query
        # The correction is textual, so check the corrected text once more.
        if fixed is not None and validator.validate(fixed).is_valid:
            return fixed
        prompt += (
            f"\nYour query\n{query}\nwas rejected:\n{feedback(result)}\n"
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


def main() -> None:
    schema = Schema(
        {"Person": ["name", "born"], "Movie": ["title", "released"]},
        {"ACTED_IN": ("Person", "Movie", ["roles"])},
    )
    model = scripted_model(
        [
            # Round 1: a syntax error, which no mechanical fix can repair.
            "MATCH (p:Person-[:ACTED_IN]->(m:Movie) RETURN m.title",
            # Round 2: parses, but misspells a label and a relationship type.
            "MATCH (p:Persn)-[:ACTED]->(m:Movie) WHERE p.name = 'Tom Hanks' RETURN m.title",
        ]
    )
    query = cypher_for("Which movies did Tom Hanks act in?", schema, model)
    print(f"--- accepted query:\n{query}")


if __name__ == "__main__":
    main()
