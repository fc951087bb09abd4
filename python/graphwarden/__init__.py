"""Graphwarden: fast, exact checking of Cypher queries against a graph schema."""

from _graphwarden import (
    CypherGenerator as CypherGenerator,
    Graphwarden as Graphwarden,
    QueryInfo as QueryInfo,
    Schema as Schema,
    ValidationDiagnostic as ValidationDiagnostic,
    ValidationResult as ValidationResult,
    parse_query as parse_query,
)
from graphwarden.extract import extract_cypher as extract_cypher
from graphwarden.parallel import ValidatorSpec as ValidatorSpec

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
