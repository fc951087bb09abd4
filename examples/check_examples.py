"""Loads the bundled movies schema and prints what Graphwarden knows of it."""

from pathlib import Path

import graphwarden

HERE = Path(__file__).resolve().parent

print("graphwarden names:", ", ".join(graphwarden.__all__))
