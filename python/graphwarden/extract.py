"""Finding the Cypher in a language model's answer."""

from __future__ import annotations

import re

__all__ = ["extract_cypher"]

# Words a Cypher query can start with.
_CLAUSE_STARTS = frozenset(
    "MATCH OPTIONAL WITH UNWIND CALL RETURN CREATE MERGE DELETE DETACH SET REMOVE "
    "FOREACH LOAD USE".split()
)
# Words that can begin a later line of a query.
_CONTINUATIONS = _CLAUSE_STARTS | frozenset(
    "WHERE ORDER SKIP LIMIT UNION ON AND OR XOR NOT CASE WHEN THEN ELSE END YIELD "
    "AS DISTINCT IN IS NULL CONTAINS STARTS ENDS ASC DESC ASCENDING DESCENDING BY "
    "EXISTS COUNT COLLECT".split()
)
# Characters that can begin a later line of a query (patterns, lists, maps,
# operators, strings, parameters, comments).
_CONTINUATION_MARKS = tuple("()[]{}-<>,.|*+=/'\"`$:")

_FENCE = re.compile(r"^ {0,3}(?P<fence>`{3,}|~{3,})[ \t]*(?P<info>[^`\n]*)$")
_FIRST_WORD = re.compile(r"[A-Za-z_]+")


def _first_word(line: str) -> str:
    match = _FIRST_WORD.match(line.lstrip())
    return match.group(0) if match else ""


def _starts_query(line: str) -> bool:
    """Whether a line reads as the first line of a query, not as prose.

    Its first word is a clause keyword, written in capitals as queries write
    them, or in any case when a pattern, a map or a parameter follows.
    """
    word = _first_word(line)
    if word.upper() not in _CLAUSE_STARTS or line.lstrip() != line:
        return False
    rest = line[len(word) :]
    if rest and rest[0] not in " \t(":
        return False
    return word.isupper() or any(mark in rest for mark in "([{$")


def _continues_query(line: str) -> bool:
    if line[:1] in (" ", "\t"):
        return True
    stripped = line.lstrip()
    return stripped.startswith(_CONTINUATION_MARKS) or _first_word(stripped).upper() in _CONTINUATIONS


def _fenced_blocks(lines: list[str]) -> list[tuple[str, str]]:
    """(info string, content) of every fenced block; an unclosed one runs to the end."""
    blocks: list[tuple[str, str]] = []
    index = 0
    while index < len(lines):
        match = _FENCE.match(lines[index])
        if match is None:
            index += 1
            continue
        fence = match.group("fence")
        body: list[str] = []
        index += 1
        while index < len(lines):
            closing = lines[index].strip()
            if closing.startswith(fence[0] * len(fence)) and not closing.strip(fence[0]):
                break
            body.append(lines[index])
            index += 1
        index += 1
        blocks.append((match.group("info").strip(), "\n".join(body)))
    return blocks


def _unfenced_query(lines: list[str]) -> list[str]:
    first = next((i for i, line in enumerate(lines) if _starts_query(line)), None)
    if first is None:
        return []
    last = first
    index = first + 1
    while index < len(lines) and not lines[last].rstrip().endswith(";"):
        line = lines[index]
        if not line.strip():
            # A blank line inside a query is followed by another clause.
            following = next((l for l in lines[index + 1 :] if l.strip()), "")
            if not _starts_query(following):
                break
        elif _continues_query(line):
            last = index
        else:
            break
        index += 1
    return ["\n".join(lines[first : last + 1]).strip()]


def extract_cypher(text: str) -> list[str]:
    """The Cypher queries in a language model's answer, in order.

    The contents of Markdown fences labelled ``cypher`` (in any case), and
    of unlabelled fences whose first line starts with a clause keyword, are
    the queries. Without such a fence, the query is the text from the first
    line that starts with a clause keyword to the last line that continues
    it; the prose before and after is dropped. An answer without Cypher
    gives an empty list.
    """
    if not isinstance(text, str):
        raise TypeError(f"extract_cypher() argument must be str, not {type(text).__name__}")
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    queries: list[str] = []
    for info, content in _fenced_blocks(lines):
        language = info.split()[0].lower() if info else ""
        body = content.strip()
        if not body:
            continue
        if language == "cypher" or (not language and _starts_query(body.split("\n", 1)[0])):
            queries.append(body)
    if queries:
        return queries
    return _unfenced_query(lines)
