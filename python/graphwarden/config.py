"""Settings for ``graphwarden check`` from ``graphwarden.toml`` or ``pyproject.toml``."""

from __future__ import annotations

import os
import sys
from dataclasses import dataclass, field
from typing import Any, Optional

if sys.version_info >= (3, 11):
    import tomllib
else:  # the standard library reads TOML only from 3.11 on; tomli is the same reader
    import tomli as tomllib

CONFIG_FILES = ("graphwarden.toml", "pyproject.toml")
KEYS = ("schema", "dialect", "select", "ignore", "strict")


class ConfigError(Exception):
    """A settings file that cannot be used."""


@dataclass
class Config:
    path: Optional[str] = None
    values: dict[str, Any] = field(default_factory=dict)


def _table(path: str, shown: str) -> Optional[dict[str, Any]]:
    try:
        with open(path, "rb") as handle:
            data = tomllib.load(handle)
    except OSError as error:
        raise ConfigError(f"cannot read {shown}: {error.strerror or error}") from None
    except tomllib.TOMLDecodeError as error:
        raise ConfigError(f"{shown}: invalid TOML: {error}") from None
    if os.path.basename(path) == "graphwarden.toml":
        return data
    tool = data.get("tool")
    table = tool.get("graphwarden") if isinstance(tool, dict) else None
    return table if isinstance(table, dict) else None


def _check(path: str, table: dict[str, Any]) -> dict[str, Any]:
    values: dict[str, Any] = {}
    for key, value in table.items():
        if key not in KEYS:
            raise ConfigError(f"{path}: unknown setting '{key}' (known: {', '.join(KEYS)})")
        if key == "strict":
            if not isinstance(value, bool):
                raise ConfigError(f"{path}: 'strict' must be true or false")
        elif key in ("select", "ignore"):
            if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
                raise ConfigError(f"{path}: '{key}' must be a list of codes")
        elif not isinstance(value, str):
            raise ConfigError(f"{path}: '{key}' must be a string")
        values[key] = value
    if "schema" in values:
        # A schema path is relative to the file that names it.
        values["schema"] = os.path.join(os.path.dirname(path), values["schema"])
    return values


def find_config(start: str) -> Config:
    """The nearest settings, looking in ``start`` and then each parent.

    In each directory ``graphwarden.toml`` comes before ``pyproject.toml``;
    a ``pyproject.toml`` without a ``[tool.graphwarden]`` table is passed over.
    """
    directory = os.path.abspath(start)
    while True:
        for name in CONFIG_FILES:
            path = os.path.join(directory, name)
            if os.path.isfile(path):
                shown = os.path.relpath(path, start)
                table = _table(path, shown)
                if table is not None:
                    return Config(shown, _check(shown, table))
        parent = os.path.dirname(directory)
        if parent == directory:
            return Config()
        directory = parent
