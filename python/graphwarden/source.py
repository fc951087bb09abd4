"""The lexical layout of a Cypher file: statements, comments and suppressions.

A file may hold several statements separated by ``;``. A ``;`` inside a
string, a back-quoted name or a comment separates nothing. Line comments of
the form ``// graphwarden: ignore[W201, E3]`` (or a bare
``// graphwarden: ignore``) silence findings that start on their line.
"""

from __future__ import annotations

import re
from collections.abc import Iterator
from dataclasses import dataclass, field
from typing import Optional


@dataclass(frozen=True)
class Statement:
    """One statement: its text and where it starts in the file (code points)."""

    start: int
    text: str


@dataclass
class Suppression:
    """An ignore comment: the line it is on, its column, the codes it names.

    ``codes`` is None for a bare ``ignore``, which silences every code.
    """

    line: int
    column: int
    codes: Optional[tuple[str, ...]]
    used: set[str] = field(default_factory=set)

    def silences(self, code: str) -> bool:
        if self.codes is None:
            return True
        return any(code.startswith(prefix) for prefix in self.codes)

    def text(self) -> str:
        if self.codes is None:
            return "graphwarden: ignore"
        return f"graphwarden: ignore[{', '.join(self.codes)}]"


_SUPPRESSION = re.compile(r"^//\s*graphwarden:\s*ignore(?:\[(?P<codes>[^\]]*)\])?\s*$")


def _scan(text: str) -> Iterator[tuple[str, int, int]]:
    """The file's top-level separators and line comments: (kind, start, end).

    ``kind`` is ``";"`` or ``"//"``; strings, back-quoted names and block
    comments are skipped over (an unterminated one runs to the end).
    """
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == ";":
            yield ";", i, i + 1
            i += 1
        elif c in "'\"":
            i += 1
            while i < n and text[i] != c:
                i += 2 if text[i] == "\\" else 1
            i += 1
        elif c == "`":
            i += 1
            while i < n:
                if text[i] == "`":
                    if i + 1 < n and text[i + 1] == "`":  # `` is a back-quote inside the name
                        i += 2
                        continue
                    break
                i += 1
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            yield "//", i, end
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        else:
            i += 1


def _is_blank(text: str, comments: list[tuple[int, int]], start: int) -> bool:
    """Whether a statement holds nothing but white space and comments."""
    stripped = []
    position = start
    for begin, end in comments:
        stripped.append(text[position - start : begin - start])
        position = end
    stripped.append(text[position - start :])
    without_line_comments = "".join(stripped)
    without_block = re.sub(r"/\*.*?(\*/|$)", "", without_line_comments, flags=re.S)
    return not without_block.strip()


def split_statements(text: str) -> list[Statement]:
    """The statements of a file, in order, without their ``;``.

    Statements that hold only white space and comments are left out. A file
    without a separator is one statement, exactly as written.
    """
    statements: list[Statement] = []
    start = 0
    comments: list[tuple[int, int]] = []
    for kind, begin, end in _scan(text):
        if kind == "//":
            comments.append((begin, end))
            continue
        piece = text[start:begin]
        if not _is_blank(piece, comments, start):
            statements.append(Statement(start, piece))
        # A statement after a separator starts at its first visible character.
        start, comments = end, []
        while start < len(text) and text[start].isspace():
            start += 1
    piece = text[start:]
    if not _is_blank(piece, comments, start):
        statements.append(Statement(start, piece))
    return statements


def suppressions(text: str) -> list[Suppression]:
    """The ignore comments of a text, in order, with 1-based line and column."""
    found: list[Suppression] = []
    for kind, begin, end in _scan(text):
        if kind != "//":
            continue
        match = _SUPPRESSION.match(text[begin:end].rstrip("\r"))
        if match is None:
            continue
        codes: Optional[tuple[str, ...]] = None
        if match.group("codes") is not None:
            codes = tuple(c.strip().upper() for c in match.group("codes").split(",") if c.strip())
        line = text.count("\n", 0, begin) + 1
        column = begin - (text.rfind("\n", 0, begin) + 1) + 1
        found.append(Suppression(line, column, codes))
    return found


class LineIndex:
    """Converts code-point offsets of a text to 1-based lines and columns."""

    def __init__(self, text: str) -> None:
        self.text = text
        self.starts = [0]
        self.starts.extend(m.end() for m in re.finditer("\n", text))

    def position(self, offset: int) -> tuple[int, int]:
        low, high = 0, len(self.starts)
        while high - low > 1:
            middle = (low + high) // 2
            if self.starts[middle] <= offset:
                low = middle
            else:
                high = middle
        return low + 1, offset - self.starts[low] + 1

    def offset(self, line: int, column: int) -> int:
        line = max(1, min(line, len(self.starts)))
        return min(self.starts[line - 1] + max(column, 1) - 1, len(self.text))

    def line_text(self, line: int) -> str:
        start = self.starts[line - 1]
        end = self.starts[line] - 1 if line < len(self.starts) else len(self.text)
        return self.text[start:end].rstrip("\r")
