"""Graphwarden: fast, exact checking of Cypher graph queries against a graph schema."""

from _graphwarden import (
    CypherGenerator as CypherGenerator,
    Graphwarden as Graphwarden,
    QueryInfo as QueryInfo,
    Schema as Schema,
    ValidationDiagnostic as ValidationDiagnostic,
    ValidationResult as ValidationResult,
    parse_query as parse_query,
)

# The names written in Python load on first use: their modules import `re`
# and `typing`, which would triple the package's import time for every
# process that only validates.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from graphwarden.extract import extract_cypher as extract_cypher
    from graphwarden.parallel import ValidatorSpec as ValidatorSpec

_LAZY = {"extract_cypher": "graphwarden.extract", "ValidatorSpec": "graphwarden.parallel"}


def __getattr__(name: str) -> object:
    module = _LAZY.get(name)
    if module is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    import importlib

    value = getattr(importlib.import_module(module), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(_LAZY))


__all__ = [
    "Schema",
    "Graphwarden",
    "ValidationResult",
    "ValidationDiagnostic",
    "CypherGenerator",
    "QueryInfo",
    "parse_query",
    "extract_cypher",
    "ValidatorSpec",
]
