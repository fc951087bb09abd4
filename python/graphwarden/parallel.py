"""A picklable handle on a validator, for process pools and cluster workers."""

from __future__ import annotations

import functools
import os
from collections.abc import Sequence
from typing import Any

from _graphwarden import Graphwarden, Schema, ValidationResult

__all__ = ["ValidatorSpec"]

DIALECTS = ("core", "neo4j")


# Keyed by process id as well: a child made by fork inherits this cache, but
# not the worker threads of the validators in it, so it builds its own.
@functools.lru_cache(maxsize=8)
def _cached_validator(pid: int, schema_json: str, dialect: str) -> Graphwarden:
    del pid
    return Graphwarden(Schema.from_json(schema_json), dialect="neo4j" if dialect == "neo4j" else "core")


class ValidatorSpec:
    """What it takes to build a validator: the schema's JSON and a dialect.

    Unlike the validator itself, a spec pickles (it is two strings), so it
    can be sent to worker processes. ``validate`` and ``validate_batch``
    build the validator the first time they run in a process and reuse it
    after that. The schema is read once on construction, so a bad schema
    fails at once with the reader's ``ValueError``.
    """

    __slots__ = ("_schema_json", "_dialect")

    def __init__(self, schema_json: str, dialect: str = "core") -> None:
        if not isinstance(schema_json, str):
            raise TypeError(f"schema_json must be str, not {type(schema_json).__name__}")
        if not isinstance(dialect, str):
            raise TypeError(f"dialect must be str, not {type(dialect).__name__}")
        if dialect not in DIALECTS:
            raise ValueError(f"dialect must be 'core' or 'neo4j', not '{dialect}'")
        self._schema_json = schema_json
        self._dialect = dialect
        self.validator()

    @property
    def schema_json(self) -> str:
        return self._schema_json

    @property
    def dialect(self) -> str:
        return self._dialect

    def validator(self) -> Graphwarden:
        """This process's validator for these settings (built once, then cached)."""
        return _cached_validator(os.getpid(), self._schema_json, self._dialect)

    def validate(self, query: str) -> ValidationResult:
        return self.validator().validate(query)

    def validate_batch(self, queries: Sequence[str]) -> list[ValidationResult]:
        return self.validator().validate_batch(list(queries))

    def __reduce__(self) -> tuple[Any, ...]:
        return (ValidatorSpec, (self._schema_json, self._dialect))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, ValidatorSpec):
            return NotImplemented
        return (self._schema_json, self._dialect) == (other._schema_json, other._dialect)

    def __hash__(self) -> int:
        return hash((self._schema_json, self._dialect))

    def __repr__(self) -> str:
        return f"ValidatorSpec(<schema of {len(self._schema_json)} characters>, dialect={self._dialect!r})"
