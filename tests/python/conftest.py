"""What several test modules share: the folder of real query corpora beside
the repository, small schemas, and running a call on a thread with a small
stack. Test modules import these names (`from conftest import ...`)."""

from __future__ import annotations

import json
import os
import threading
from pathlib import Path
from typing import Any, Callable, Optional, TypeVar

import pytest

from _graphwarden import Schema

T = TypeVar("T")

# ---------------------------------------------------------------------------
# Corpora of real queries, read from beside the repository at run time.

CORPUS = Path(__file__).resolve().parents[2].parent / "shared" / "corpus"

# The query corpora (one JSON object per line, the query under "cypher").
LLM_CORPORA = ("text2cypher_gpt4turbo.jsonl", "text2cypher_claudeopus.jsonl")
QUERY_CORPORA = LLM_CORPORA + ("opencypher_tck.jsonl", "opencypher_tck_scenarios.jsonl")


def missing_corpus(what: str) -> None:
    """A test that needs corpus data which is not there fails where the
    environment variable CI is "true" (CI always has the data) and is
    skipped elsewhere."""
    if os.environ.get("CI") == "true":
        pytest.fail(f"corpus data missing: {what}")
    pytest.skip(f"corpus data not present: {what}")


def corpus_path(name: str) -> Path:
    """The corpus file `name`; see missing_corpus for when it is absent."""
    path = CORPUS / name
    if not path.is_file():
        missing_corpus(name)
    return path


def corpus_rows(name: str, limit: Optional[int] = None) -> list[dict[str, Any]]:
    """The first `limit` rows (all by default) of a JSON-lines corpus."""
    rows = []
    with corpus_path(name).open(encoding="utf-8") as f:
        for line in f:
            if limit is not None and len(rows) >= limit:
                break
            if line.strip():
                rows.append(json.loads(line))
    return rows


def optional_corpus_queries(names: tuple[str, ...], limit: int) -> list[str]:
    """Up to `limit` queries of each corpus, for tests whose own cases come
    first and the corpus widens: where the data is missing the list is
    empty, except under CI, where the test fails."""
    if not all((CORPUS / name).is_file() for name in names):
        if os.environ.get("CI") == "true":
            pytest.fail(f"corpus data missing: {', '.join(names)}")
        return []
    return [row["cypher"] for name in names for row in corpus_rows(name, limit)]


def corpus_schemas() -> dict[str, Schema]:
    """The schemas of the LLM corpora's databases, by database name."""
    raw = json.loads(corpus_path("text2cypher_schemas.json").read_text(encoding="utf-8"))
    return {
        db: Schema(d["nodes"], {k: tuple(v) for k, v in d["relationships"].items()})
        for db, d in raw.items()
    }


# ---------------------------------------------------------------------------
# Small schemas.

# One label and one relationship type: enough for texts that only need to
# reach the validator.
PERSON_KNOWS = Schema({"Person": ["name"]}, {"KNOWS": ("Person", "Person", [])})

# People acting in movies.
MOVIE_NODES = {"Person": ["name", "age"], "Movie": ["title", "year"]}
MOVIE_RELS = {"ACTED_IN": ("Person", "Movie", ["role"])}


# ---------------------------------------------------------------------------
# Small stacks.

SMALL_STACK = 512 * 1024


def on_small_stack(fn: Callable[[], T], stack_size: int = SMALL_STACK) -> T:
    """Runs fn on a new thread with a stack of `stack_size` bytes (a small
    Python thread's) and returns its result, or raises what it raised."""
    out: list[T] = []
    errors: list[BaseException] = []

    def run() -> None:
        try:
            out.append(fn())
        except BaseException as e:  # noqa: BLE001 - re-raised below
            errors.append(e)

    old = threading.stack_size(stack_size)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(old)
    if errors:
        raise errors[0]
    return out[0]
