"""Graphwarden: fast, exact checking of Cypher queries against a graph schema."""

from _graphwarden import *  # noqa: F401,F403
import _graphwarden as _ext

__all__ = [name for name in dir(_ext) if not name.startswith("_")]
