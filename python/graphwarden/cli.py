"""The ``graphwarden`` command: check, inspect, schema and generate.

Exit status of every command: 0 when all went well, 1 when a checked query
has an error (or, under ``check --strict``, a warning; under ``inspect``, a
syntax error), 2 for a usage error or an input that cannot be used (a missing,
unreadable or non-UTF-8 file, an invalid schema, an empty query).
"""

from __future__ import annotations

import argparse
import difflib
import importlib.metadata
import json
import os
import re
import sys
import tempfile
import time
from collections.abc import Iterable, Iterator, Sequence
from dataclasses import dataclass, field
from typing import IO, Any, Callable, NoReturn, Optional, TextIO

import _graphwarden as gw

from graphwarden.config import ConfigError, find_config
from graphwarden.diagram import schema_to_dot, schema_to_mermaid
from graphwarden.extract import extract_cypher
from graphwarden.parallel import DIALECTS
from graphwarden.source import LineIndex, Suppression, split_statements, suppressions

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_USAGE = 2

# Queries validated per call of validate_batch; bounds the memory a long
# JSON-lines run holds at once.
BATCH_SIZE = 2048
# Queries generated per call of generate_batch, for the same reason.
GENERATE_CHUNK = 4096

STDIN_NAME = "<stdin>"
SCHEMA_FORMATS = ("prompt", "markdown", "cypher", "json", "diagram")
CHECK_FORMATS = ("text", "concise", "json", "sarif", "github")
DIAGNOSTICS_URL = "https://github.com/graphwarden/graphwarden/blob/main/docs/diagnostics.md"


class InputError(Exception):
    """An input the command cannot use: reported in one line, exit status 2."""


# ---------------------------------------------------------------- reading


def _describe_os_error(path: str, error: OSError) -> str:
    reason = error.strerror or str(error)
    return f"cannot read {path}: {reason}"


def _decode(data: bytes, name: str) -> str:
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        byte = data[error.start]
        raise InputError(
            f"{name}: not UTF-8 text (byte 0x{byte:02x} at line {line})"
        ) from None


def read_text(path: str) -> tuple[str, str]:
    """Read a whole UTF-8 file, or standard input for ``-``.

    Returns the display name and the text.
    """
    if path == "-":
        return STDIN_NAME, _decode(sys.stdin.buffer.read(), STDIN_NAME)
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise InputError(_describe_os_error(path, error)) from None
    return path, _decode(data, path)


def load_schema(path: str) -> gw.Schema:
    name, text = read_text(path)
    try:
        return gw.Schema.from_json(text)
    except ValueError as error:
        raise InputError(f"{name}: {error}") from None


@dataclass
class Query:
    """One query to check, or the reason it could not be read."""

    location: str
    text: Optional[str] = None
    problem: Optional[str] = None
    # The file to rewrite under --write (query files only).
    path: Optional[str] = None
    # For a JSON-lines record: its line, and its id member if it has one.
    line: Optional[int] = None
    record_id: Any = None
    has_id: bool = False
    # The input's name in machine-readable output: the file, or "-".
    source: str = "-"

    @property
    def path_name(self) -> str:
        return self.source


def _query_or_problem(location: str, text: str, path: Optional[str]) -> Query:
    if not text.strip():
        return Query(location, problem=f"{location}: empty query")
    return Query(location, text=text, path=path)


def queries_from_paths(paths: Sequence[str]) -> Iterator[Query]:
    """One query per file; ``-`` is standard input."""
    for path in paths:
        try:
            name, text = read_text(path)
        except InputError as error:
            yield Query(path, problem=str(error))
            continue
        query = _query_or_problem(name, text, None if path == "-" else path)
        query.source = path
        yield query


def _query_from_json_line(location: str, line: str, id_key: str) -> Query:
    record_id: Any = None
    has_id = False
    try:
        value = json.loads(line)
    except json.JSONDecodeError as error:
        return Query(
            location,
            problem=f"{location}: invalid JSON: {error.msg} at column {error.colno}",
        )
    if isinstance(value, dict):
        has_id = id_key in value
        record_id = value.get(id_key)
        value = value.get("cypher")
    if not isinstance(value, str):
        return Query(
            location,
            problem=f'{location}: expected a JSON string or an object with a "cypher" string',
        )
    try:
        value.encode("utf-8")
    except UnicodeEncodeError as error:
        # JSON can spell a lone surrogate (\ud800), which no UTF-8 text holds.
        code = ord(value[error.start])
        return Query(location, problem=f"{location}: not Unicode text (lone surrogate U+{code:04X})")
    query = _query_or_problem(location, value, None)
    query.record_id, query.has_id = record_id, has_id
    return query


def queries_from_jsonl(
    path: str, on_bytes: Callable[[int], None] = lambda _: None, id_key: str = "id"
) -> Iterator[Query]:
    """Queries of a JSON-lines file, read line by line (never whole).

    Each non-blank line holds a JSON string or an object with a ``cypher``
    member. ``on_bytes`` is told how many bytes each line took.
    """
    name = STDIN_NAME if path == "-" else path
    handle: IO[bytes]
    if path == "-":
        handle = sys.stdin.buffer
    else:
        try:
            handle = open(path, "rb")
        except OSError as error:
            yield Query(name, problem=_describe_os_error(path, error))
            return
    try:
        number = 0
        while True:
            try:
                raw = handle.readline()
            except OSError as error:
                yield Query(name, problem=_describe_os_error(path, error))
                return
            if not raw:
                return
            number += 1
            on_bytes(len(raw))
            location = f"{name}:{number}"
            try:
                line = raw.decode("utf-8-sig" if number == 1 else "utf-8")
            except UnicodeDecodeError as error:
                yield Query(
                    location,
                    problem=f"{location}: not UTF-8 text (byte 0x{raw[error.start]:02x})",
                )
                continue
            if line.strip():
                query = _query_from_json_line(location, line, id_key)
                query.line, query.source = number, path
                yield query
    finally:
        if handle is not sys.stdin.buffer:
            handle.close()


def chunked(items: Iterable[Query], size: int) -> Iterator[list[Query]]:
    chunk: list[Query] = []
    for item in items:
        chunk.append(item)
        if len(chunk) >= size:
            yield chunk
            chunk = []
    if chunk:
        yield chunk


# ---------------------------------------------------------------- progress


class Progress:
    """A one-line progress bar on a terminal; silent on anything else.

    Nothing is drawn during the first ``delay`` seconds, so short runs stay
    quiet. ``total`` is in the same unit as the advances (bytes or queries);
    when it is unknown only the query count is shown.
    """

    WIDTH = 30

    def __init__(
        self,
        stream: TextIO,
        total: Optional[int],
        enabled: bool = True,
        delay: float = 0.5,
        clock: Callable[[], float] = time.monotonic,
    ) -> None:
        self.stream = stream
        self.total = total
        self.enabled = enabled and _is_terminal(stream)
        self.delay = delay
        self.clock = clock
        self.started = clock()
        self.last_draw = 0.0
        self.done = 0
        self.queries = 0
        self.visible = False

    def advance(self, amount: int) -> None:
        self.done += amount

    def count(self, queries: int) -> None:
        self.queries += queries
        self.draw()

    def draw(self, force: bool = False) -> None:
        if not self.enabled:
            return
        now = self.clock()
        if now - self.started < self.delay:
            return
        if not force and self.visible and now - self.last_draw < 0.1:
            return
        self.last_draw = now
        if self.total:
            fraction = min(1.0, self.done / self.total)
            filled = int(fraction * self.WIDTH)
            bar = "#" * filled + "-" * (self.WIDTH - filled)
            text = f"[{bar}] {fraction * 100:3.0f}% {self.queries} queries"
        else:
            text = f"{self.queries} queries"
        self.stream.write("\r" + text + "\x1b[K")
        self.stream.flush()
        self.visible = True

    def clear(self) -> None:
        if self.visible:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.visible = False


def _is_terminal(stream: IO[str]) -> bool:
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False


# ---------------------------------------------------------------- findings


def _one_line(text: str) -> str:
    return text.replace("\r", "\\r").replace("\n", "\\n")


@dataclass
class Finding:
    """A diagnostic placed in its input: offsets and positions count code
    points of the input's text (the file, or the JSON-lines record's query)."""

    diagnostic: gw.ValidationDiagnostic
    line: Optional[int] = None
    column: Optional[int] = None
    start: Optional[int] = None
    end: Optional[int] = None

    @property
    def code(self) -> str:
        return self.diagnostic.code

    @property
    def is_error(self) -> bool:
        return self.diagnostic.severity == "error"

    @property
    def message(self) -> str:
        return _one_line(self.diagnostic.short_message)

    def key(self) -> tuple[str, str, Optional[int], Optional[int]]:
        return (self.code, self.diagnostic.message, self.start, self.end)


def diagnostic_span(diagnostic: gw.ValidationDiagnostic) -> Optional[tuple[int, int]]:
    """The diagnostic's (start, end) offsets in the query it was found in."""
    start, end = diagnostic.start, diagnostic.end
    if start is None or end is None:
        return None
    return start, end


class Selection:
    """Which codes count: ``select`` and ``ignore`` hold codes or prefixes."""

    def __init__(self, select: Sequence[str], ignore: Sequence[str]) -> None:
        self.select = tuple(select)
        self.ignore = tuple(ignore)

    def __call__(self, code: str) -> bool:
        if self.select and not code.startswith(self.select):
            return False
        return not code.startswith(self.ignore) if self.ignore else True


def _codes(text: str) -> list[str]:
    codes = [part.strip().upper() for part in text.split(",") if part.strip()]
    for code in codes:
        if not re.fullmatch(r"[EW]\d{0,3}", code):
            raise argparse.ArgumentTypeError(f"not a code or a code prefix: {code!r}")
    return codes


# ---------------------------------------------------------------- fixing


def _span_fix(text: str, diagnostic: gw.ValidationDiagnostic) -> Optional[tuple[int, int, str]]:
    start, end = diagnostic.start, diagnostic.end
    original, replacement = diagnostic.suggestion_original, diagnostic.suggestion_replacement
    if start is None or end is None or original is None or replacement is None:
        return None
    span = text[start:end]
    if span == original:
        return start, end, replacement
    # The span may be wider than the text its suggestion replaces.
    at = span.find(original)
    if at < 0 or span.find(original, at + 1) >= 0:
        return None
    return start + at, start + at + len(original), replacement


def safe_fix(text: str, result: gw.ValidationResult, wanted: Callable[[str], bool]) -> tuple[str, list[str]]:
    """The text with the safe fixes of the wanted findings applied, and their codes.

    A fix is safe when its diagnostic says so (``suggestion_safe``). Each
    one replaces exactly its own span; two different fixes of overlapping
    text cancel each other out.
    """
    diagnostics = result.diagnostics
    edits: dict[tuple[int, int], tuple[str, list[str]]] = {}
    refused: set[tuple[int, int]] = set()
    for diagnostic in diagnostics:
        if diagnostic.suggestion_safe is not True or not wanted(diagnostic.code):
            continue
        found = _span_fix(text, diagnostic)
        if found is None:
            continue
        span, replacement = (found[0], found[1]), found[2]
        known = edits.get(span)
        if known is None:
            edits[span] = (replacement, [diagnostic.code])
        elif known[0] == replacement:
            known[1].append(diagnostic.code)
        else:
            refused.add(span)  # two answers for one place: neither
    kept: list[tuple[tuple[int, int], tuple[str, list[str]]]] = []
    reach = -1  # the end of the last span seen, kept or not
    for span, edit in sorted(edits.items()):
        if span[0] < reach:
            # Overlapping fixes: none of them is applied.
            if kept and kept[-1][0][1] > span[0]:
                kept.pop()
        elif span not in refused:
            kept.append((span, edit))
        reach = max(reach, span[1])
    pieces: list[str] = []
    position = 0
    codes: list[str] = []
    for (start, end), (replacement, fixed_codes) in kept:
        pieces.append(text[position:start])
        pieces.append(replacement)
        position = end
        codes.extend(fixed_codes)
    pieces.append(text[position:])
    return "".join(pieces), codes


# ---------------------------------------------------------------- rendering


def source_excerpt(index: LineIndex, finding: Finding) -> list[str]:
    """The finding's first line of source with carets under its span."""
    if finding.line is None or finding.start is None or finding.end is None:
        return []
    source = index.line_text(finding.line)
    column = finding.column or 1
    line_end = index.offset(finding.line, 1) + len(source)
    width = max(1, min(finding.end, line_end) - finding.start)
    lead = "".join(c if c == "\t" else " " for c in source[: column - 1])
    gutter = " " * len(str(finding.line))
    return [
        f" {finding.line} | {source}",
        f" {gutter} | {lead}{'^' * width}",
    ]


def _sarif_rule(code: str, name: str) -> dict[str, Any]:
    return {"id": code, "name": name, "helpUri": DIAGNOSTICS_URL + "#" + code.lower() + "-" + name.lower()}


def _github_escape(text: str, property_value: bool = False) -> str:
    text = text.replace("%", "%25").replace("\r", "%0D").replace("\n", "%0A")
    if property_value:
        text = text.replace(":", "%3A").replace(",", "%2C")
    return text


def format_fixed_query(location: str, fixed: str) -> str:
    body = fixed.rstrip("\r\n")
    if "\n" not in body:
        return f"{location}: fixed query: {body}"
    lines = body.replace("\r\n", "\n").split("\n")
    return f"{location}: fixed query:\n" + "\n".join("    " + line for line in lines)


def _plural(count: int, word: str, words: str = "") -> str:
    return f"{count} {word}" if count == 1 else f"{count} {words or word + 's'}"


def rewrite_file(path: str, text: str) -> None:
    """Replace a file's content atomically, keeping its permissions."""
    directory = os.path.dirname(os.path.abspath(path))
    try:
        mode = os.stat(path).st_mode & 0o7777
        fd, temporary = tempfile.mkstemp(dir=directory, prefix=".graphwarden-")
        try:
            with os.fdopen(fd, "wb") as handle:
                handle.write(text.encode("utf-8"))
            os.chmod(temporary, mode)
            os.replace(temporary, path)
        except BaseException:
            os.unlink(temporary)
            raise
    except OSError as error:
        raise InputError(f"cannot write {path}: {error.strerror or error}") from None


@dataclass
class CheckTally:
    queries: int = 0
    with_errors: int = 0
    with_warnings: int = 0
    errors: int = 0
    warnings: int = 0
    fixed: int = 0
    failing: int = 0
    unusable: int = 0
    unwritable: int = 0
    per_code: dict[str, int] = field(default_factory=dict)
    names: dict[str, str] = field(default_factory=dict)

    def count(self, findings: Sequence[Finding]) -> None:
        self.queries += 1
        errors = sum(1 for f in findings if f.is_error)
        warnings = len(findings) - errors
        self.errors += errors
        self.warnings += warnings
        self.with_errors += errors > 0
        self.with_warnings += warnings > 0
        for finding in findings:
            self.per_code[finding.code] = self.per_code.get(finding.code, 0) + 1
            self.names[finding.code] = finding.diagnostic.code_name

    def summary(self) -> str:
        counts = f"{_plural(self.errors, 'error')}, {_plural(self.warnings, 'warning')}"
        parts = [f"{self.with_errors} with errors", f"{self.with_warnings} with warnings ({counts})"]
        if self.fixed:
            parts.append(f"{self.fixed} fixed")
        if self.unusable:
            parts.append(f"{_plural(self.unusable, 'input')} not checked")
        if self.unwritable:
            parts.append(f"{_plural(self.unwritable, 'file')} not rewritten")
        return f"Checked {_plural(self.queries, 'query', 'queries')}: " + ", ".join(parts)

    def statistics(self) -> list[str]:
        ordered = sorted(self.per_code.items(), key=lambda item: (-item[1], item[0]))
        width = max((len(str(count)) for _, count in ordered), default=1)
        return [f"{count:>{width}}  {code}  {self.names[code]}" for code, count in ordered]


# ---------------------------------------------------------------- check


@dataclass
class Unit:
    """One statement of an input and where it starts in the input's text."""

    start: int
    text: str
    result: Optional[gw.ValidationResult] = None


def units_of(query: Query, split: bool, extract: bool) -> list[Unit]:
    assert query.text is not None
    text = query.text
    if extract:
        units: list[Unit] = []
        position = 0
        for found in extract_cypher(text):
            at = text.find(found, position)
            # A query found in a text with \r line ends is not a substring of it.
            start = at if at >= 0 else position
            if at >= 0:
                position = at + len(found)
            units.extend(Unit(start + s.start, s.text) for s in split_statements(found))
        return units
    if split:
        return [Unit(s.start, s.text) for s in split_statements(text)]
    return [Unit(0, text)]


class Checker:
    def __init__(self, args: argparse.Namespace, validator: gw.Graphwarden) -> None:
        self.validator = validator
        self.format: str = args.format
        self.fix = args.fix or args.write or args.diff
        self.write = args.write
        self.diff = args.diff
        self.strict = args.strict
        self.extract = args.extract
        self.id_key: str = args.id_key
        self.selected = Selection(args.select, args.ignore)
        self.report_unused = args.report_unused_ignores
        self.tally = CheckTally()
        self.pending: list[str] = []
        self.out: TextIO = sys.stdout
        self.err: TextIO = sys.stderr
        self.out_is_terminal = _is_terminal(self.out)
        self.progress = Progress(self.err, None, enabled=False)
        self.sarif_results: list[dict[str, Any]] = []

    def run(self, queries: Iterable[Query], progress: Progress, in_file: bool) -> None:
        self.progress = progress
        for chunk in chunked(queries, BATCH_SIZE):
            work: list[tuple[Query, list[Unit]]] = []
            for query in chunk:
                if query.text is None:
                    work.append((query, []))
                    continue
                units = units_of(query, split=in_file, extract=self.extract)
                if not units:
                    query.problem = f"{query.location}: no Cypher query found"
                    query.text = None
                work.append((query, units))
            texts = [unit.text for _, units in work for unit in units]
            results = iter(self.validator.validate_batch(texts))
            for query, units in work:
                if query.text is None:
                    self.tally.unusable += 1
                    self.note(f"graphwarden: {query.problem}")
                    continue
                for unit in units:
                    unit.result = next(results)
                self.report(query, units, in_file)
            self.flush()
            progress.count(len(chunk))
        progress.clear()

    def flush(self) -> None:
        """Write out the lines of the current chunk in one call."""
        if self.pending:
            if self.out_is_terminal:
                self.progress.clear()
            self.out.write("\n".join(self.pending) + "\n")
            self.pending.clear()
        self.out.flush()

    def note(self, line: str) -> None:
        """A line for standard error, kept in order with the report."""
        self.flush()
        self.progress.clear()
        self.err.write(line + "\n")

    # -- one input

    def findings(self, unit: Unit, index: LineIndex) -> list[Finding]:
        assert unit.result is not None
        found: list[Finding] = []
        for diagnostic in unit.result.diagnostics:
            span = diagnostic_span(diagnostic)
            if span is None:
                found.append(Finding(diagnostic))
                continue
            start, end = unit.start + span[0], unit.start + span[1]
            line, column = index.position(start)
            found.append(Finding(diagnostic, line, column, start, end))
        return found

    def keep(self, findings: list[Finding], ignores: list[Suppression]) -> list[Finding]:
        """The selected, unsuppressed findings, each identical one once."""
        kept: list[Finding] = []
        seen: set[tuple[str, str, Optional[int], Optional[int]]] = set()
        for finding in findings:
            if not self.selected(finding.code):
                continue
            silenced = False
            for suppression in ignores:
                if suppression.line == finding.line and suppression.silences(finding.code):
                    suppression.used.add(finding.code)
                    silenced = True
            if silenced or finding.key() in seen:
                continue
            seen.add(finding.key())
            kept.append(finding)
        return kept

    def report(self, query: Query, units: list[Unit], in_file: bool) -> None:
        assert query.text is not None
        index = LineIndex(query.text)
        ignores = suppressions(query.text)
        per_unit = [self.keep(self.findings(unit, index), ignores) for unit in units]
        for unit, findings in zip(units, per_unit):
            self.tally.count(findings)
            if self.format == "json":
                self.pending.append(self.json_record(query, unit, index))
            else:
                for finding in findings:
                    self.emit(query, finding, index, in_file)
        if self.report_unused and self.format in ("text", "concise"):
            for suppression in ignores:
                if not suppression.used:
                    self.pending.append(
                        f"{self._where(query, suppression.line, suppression.column, in_file)}: "
                        f"unused suppression: {suppression.text()}"
                    )
        remaining = [f for findings in per_unit for f in findings]
        if self.fix:
            remaining = self.apply_fixes(query, units, remaining, in_file)
        if any(f.is_error for f in remaining) or (self.strict and remaining):
            self.tally.failing += 1

    def _where(self, query: Query, line: Optional[int], column: Optional[int], in_file: bool) -> str:
        if line is None:
            return query.location
        return f"{query.location}:{line}:{column}"

    def _id_note(self, query: Query) -> str:
        if not query.has_id:
            return ""
        value = query.record_id
        return f" ({self.id_key} {value if isinstance(value, str) else json.dumps(value)})"

    def emit(self, query: Query, finding: Finding, index: LineIndex, in_file: bool) -> None:
        if self.format == "sarif":
            self.sarif_results.append(self.sarif_result(query, finding, in_file))
            return
        if self.format == "github":
            self.pending.append(self.github_line(query, finding, in_file))
            return
        where = self._where(query, finding.line, finding.column, in_file)
        self.pending.append(f"{where}: {finding.code} {finding.message}{self._id_note(query)}")
        if self.format == "text":
            self.pending.extend(source_excerpt(index, finding))

    # -- machine-readable forms

    def json_record(self, query: Query, unit: Unit, index: LineIndex) -> str:
        assert unit.result is not None
        result = json.loads(unit.result.to_json())
        for data, diagnostic in zip(result["diagnostics"], unit.result.diagnostics):
            data.update(line=diagnostic.line, column=diagnostic.column, start=diagnostic.start, end=diagnostic.end)
        line = query.line if query.line is not None else index.position(unit.start)[0]
        record = {
            "path": query.path_name,
            "line": line,
            "id": query.record_id if query.has_id else None,
            "query": unit.text,
            "result": result,
        }
        return json.dumps(record, ensure_ascii=False, separators=(",", ":"))

    def sarif_result(self, query: Query, finding: Finding, in_file: bool) -> dict[str, Any]:
        message = finding.message
        region: dict[str, int] = {}
        if in_file and finding.line is not None and finding.column is not None:
            assert finding.start is not None and finding.end is not None
            region = {"startLine": finding.line, "startColumn": finding.column}
            assert query.text is not None
            end_line, end_column = LineIndex(query.text).position(max(finding.end, finding.start + 1))
            region.update(endLine=end_line, endColumn=end_column)
        elif query.line is not None:
            region = {"startLine": query.line}
            if finding.line is not None:
                message += f" (query line {finding.line}, column {finding.column})"
        location: dict[str, Any] = {"artifactLocation": {"uri": query.path_name}}
        if region:
            location["region"] = region
        return {
            "ruleId": finding.code,
            "level": "error" if finding.is_error else "warning",
            "message": {"text": message + self._id_note(query)},
            "locations": [{"physicalLocation": location}],
        }

    def github_line(self, query: Query, finding: Finding, in_file: bool) -> str:
        properties = [f"file={_github_escape(query.path_name, True)}"]
        message = finding.message
        if in_file and finding.line is not None:
            properties += [f"line={finding.line}", f"col={finding.column}"]
        elif query.line is not None:
            properties.append(f"line={query.line}")
            if finding.line is not None:
                message += f" (query line {finding.line}, column {finding.column})"
        properties.append(f"title={_github_escape(finding.code, True)}")
        kind = "error" if finding.is_error else "warning"
        return f"::{kind} {','.join(properties)}::{_github_escape(message + self._id_note(query))}"

    def sarif_log(self) -> str:
        rules = sorted(self.tally.names.items())
        log = {
            "version": "2.1.0",
            "$schema": "https://json.schemastore.org/sarif-2.1.0.json",
            "runs": [
                {
                    "tool": {
                        "driver": {
                            "name": "graphwarden",
                            "version": package_version(),
                            "informationUri": DIAGNOSTICS_URL,
                            "rules": [_sarif_rule(code, name) for code, name in rules],
                        }
                    },
                    "columnKind": "unicodeCodePoints",
                    "results": self.sarif_results,
                }
            ],
        }
        return json.dumps(log, ensure_ascii=False, indent=2)

    # -- fixing

    def apply_fixes(self, query: Query, units: list[Unit], remaining: list[Finding], in_file: bool) -> list[Finding]:
        """Apply the safe fixes; report, print or write the result.

        Returns the findings that still count toward the exit status: those
        of the rewritten text under ``--write``, the original ones otherwise.
        """
        assert query.text is not None
        pieces: list[str] = []
        position = 0
        fixed_codes: list[str] = []
        for unit in units:
            assert unit.result is not None
            new_text, codes = safe_fix(unit.text, unit.result, self.selected)
            if not codes:
                continue
            # A fix must never leave more errors than it found.
            before = sum(1 for d in unit.result.diagnostics if d.severity == "error" and self.selected(d.code))
            after_result = self.validator.validate(new_text)
            after = sum(1 for d in after_result.diagnostics if d.severity == "error" and self.selected(d.code))
            if after > before:
                continue
            pieces += [query.text[position : unit.start], new_text]
            position = unit.start + len(unit.text)
            fixed_codes += codes
        if not fixed_codes:
            return remaining
        fixed_text = "".join(pieces) + query.text[position:]
        left = self._recheck(fixed_text, in_file)
        names = ", ".join(sorted(set(fixed_codes)))
        account = (
            f"{query.location}: fixed {_plural(len(fixed_codes), 'finding')} ({names}), "
            f"{'none' if not left else len(left)} {'remains' if len(left) == 1 else 'remain'}"
        )
        if self.diff:
            self.pending.extend(
                line.rstrip("\n")
                for line in difflib.unified_diff(
                    query.text.splitlines(keepends=True),
                    fixed_text.splitlines(keepends=True),
                    fromfile=f"a/{query.location}",
                    tofile=f"b/{query.location}",
                )
            )
        elif not self.write and self.format in ("text", "concise"):
            self.pending.append(format_fixed_query(query.location, fixed_text))
        if self.write and query.path is not None:
            try:
                rewrite_file(query.path, fixed_text)
            except InputError as error:
                self.tally.unwritable += 1
                self.note(f"graphwarden: {error}")
                return remaining
            self.tally.fixed += 1
            if self.format in ("text", "concise", "github"):
                self.pending.append(f"{account}; rewritten")
            else:
                self.note(f"{account}; rewritten")
            return left
        if self.format in ("text", "concise"):
            self.pending.append(account)
        return remaining

    def _recheck(self, text: str, in_file: bool) -> list[Finding]:
        probe = Query("", text=text)
        units = units_of(probe, split=in_file, extract=False)
        results = self.validator.validate_batch([unit.text for unit in units])
        index = LineIndex(text)
        found: list[Finding] = []
        for unit, result in zip(units, results):
            unit.result = result
            found += self.keep(self.findings(unit, index), suppressions(text))
        return found

    def status(self) -> int:
        if self.tally.unusable or self.tally.unwritable:
            return EXIT_USAGE
        return EXIT_FAILED if self.tally.failing else EXIT_OK


def package_version() -> str:
    try:
        return importlib.metadata.version("graphwarden")
    except importlib.metadata.PackageNotFoundError:
        return "unknown"


def _make_validator(schema: gw.Schema, dialect: str) -> gw.Graphwarden:
    return gw.Graphwarden(schema, dialect="neo4j" if dialect == "neo4j" else "core")


def settings(args: argparse.Namespace) -> None:
    """Fill in what the command line left open from the settings file."""
    try:
        config = find_config(os.getcwd())
    except ConfigError as error:
        raise InputError(str(error)) from None
    values = config.values
    if args.schema is None:
        args.schema = values.get("schema")
    if args.schema is None:
        raise UsageError("no schema: give --schema or set schema in graphwarden.toml or [tool.graphwarden]")
    if args.dialect is None:
        args.dialect = values.get("dialect", "core")
        if args.dialect not in DIALECTS:
            raise InputError(f"{config.path}: dialect must be 'core' or 'neo4j', not '{args.dialect}'")
    try:
        if args.select is None:
            args.select = [c for v in values.get("select", []) for c in _codes(v)]
        if args.ignore is None:
            args.ignore = [c for v in values.get("ignore", []) for c in _codes(v)]
    except argparse.ArgumentTypeError as error:
        raise InputError(f"{config.path}: {error}") from None
    args.select = [c for group in args.select for c in (group if isinstance(group, list) else [group])]
    args.ignore = [c for group in args.ignore for c in (group if isinstance(group, list) else [group])]
    args.strict = args.strict or bool(values.get("strict", False))


def command_check(args: argparse.Namespace) -> int:
    paths: list[str] = list(args.paths)
    jsonl: list[str] = list(args.jsonl or [])
    if not paths and not jsonl:
        paths = ["-"]
    if sum(1 for p in paths if p == "-") + sum(1 for p in jsonl if p == "-") > 1:
        raise UsageError("standard input (-) can be read only once")
    if args.write and ("-" in paths or jsonl):
        raise UsageError("--write rewrites query files; it cannot be used with standard input or --jsonl")
    if args.diff and args.format not in ("text", "concise"):
        raise UsageError("--diff prints text; it goes with --format text or concise")
    settings(args)
    schema = load_schema(args.schema)
    checker = Checker(args, _make_validator(schema, args.dialect))
    show = not args.no_progress

    if paths:
        progress = Progress(sys.stderr, len(paths), enabled=show)

        def counted_paths() -> Iterator[Query]:
            for query in queries_from_paths(paths):
                progress.advance(1)
                yield query

        checker.run(counted_paths(), progress, in_file=True)
    for path in jsonl:
        total = _file_size(path)
        progress = Progress(sys.stderr, total, enabled=show)
        checker.run(queries_from_jsonl(path, progress.advance, args.id_key), progress, in_file=False)

    if checker.format == "sarif":
        sys.stdout.write(checker.sarif_log() + "\n")
    elif checker.format in ("text", "concise"):
        sys.stdout.write(checker.tally.summary() + "\n")
        if args.statistics:
            sys.stdout.write("".join(line + "\n" for line in checker.tally.statistics()))
    return checker.status()


def _file_size(path: str) -> Optional[int]:
    if path == "-":
        return None
    try:
        return os.path.getsize(path)
    except OSError:
        return None


# ---------------------------------------------------------------- inspect


def info_to_json(info: gw.QueryInfo) -> str:
    data = {
        "errors": info.errors,
        "is_valid": info.is_valid,
        "labels_used": info.labels_used,
        "properties_used": info.properties_used,
        "rel_types_used": info.rel_types_used,
    }
    return json.dumps(data, ensure_ascii=False, separators=(",", ":"))


def info_to_text(info: gw.QueryInfo) -> str:
    def names(values: list[str]) -> str:
        return ", ".join(values) if values else "(none)"

    lines = [
        f"valid: {'yes' if info.is_valid else 'no'}",
        f"labels: {names(info.labels_used)}",
        f"relationship types: {names(info.rel_types_used)}",
        f"properties: {names(info.properties_used)}",
    ]
    for error in info.errors:
        lines.append("error: " + error.replace("\n", "\n       "))
    return "\n".join(lines)


def command_inspect(args: argparse.Namespace) -> int:
    name, text = read_text(args.path)
    if not text.strip():
        raise InputError(f"{name}: empty query")
    info = gw.parse_query(text)
    sys.stdout.write((info_to_json(info) if args.format == "json" else info_to_text(info)) + "\n")
    return EXIT_OK if info.is_valid else EXIT_FAILED


# ---------------------------------------------------------------- schema


def render_schema(schema: gw.Schema, form: str) -> str:
    if form == "prompt":
        return schema.to_prompt()
    if form == "markdown":
        return schema.to_markdown()
    if form == "cypher":
        return schema.to_cypher_context()
    return schema.to_json() + "\n"


def import_structured_schema(path: str, database: Optional[str]) -> gw.Schema:
    """A schema from a structured-schema JSON file (node_props, rel_props,
    relationships), or from one member of a file that maps names to such
    schemas."""
    name, text = read_text(path)
    try:
        data = json.loads(text)
    except ValueError as error:
        raise InputError(f"{name}: not JSON: {error}") from None
    if database is not None:
        if not isinstance(data, dict) or database not in data:
            raise InputError(f"{name}: no schema named {database!r}")
        data = data[database]
    try:
        return gw.Schema.from_structured_schema(data)
    except (TypeError, KeyError) as error:
        message = error.args[0] if isinstance(error, KeyError) and error.args else error
        raise InputError(f"{name}: not a structured schema: {message}") from None


def command_schema(args: argparse.Namespace) -> int:
    if args.form != "diagram" and args.format is not None:
        raise UsageError("--format chooses the form of a diagram; it goes with 'diagram' only")
    if args.form == "import":
        imported = import_structured_schema(args.schema_file, args.database)
        sys.stdout.write(imported.to_json() + "\n")
        return EXIT_OK
    schema = load_schema(args.schema_file)
    if args.form == "diagram":
        sys.stdout.write(schema_to_dot(schema) if args.format == "dot" else schema_to_mermaid(schema))
    else:
        sys.stdout.write(render_schema(schema, args.form))
    return EXIT_OK


# ---------------------------------------------------------------- generate


def command_generate(args: argparse.Namespace) -> int:
    generator = gw.CypherGenerator(load_schema(args.schema), seed=args.seed)
    remaining: int = args.n
    while remaining:
        size = min(remaining, GENERATE_CHUNK)
        batch = generator.generate_batch(args.type, size)
        sys.stdout.write("".join(query + "\n" for query in batch))
        remaining -= size
    return EXIT_OK


# ---------------------------------------------------------------- arguments


class UsageError(Exception):
    """A combination of arguments that argparse cannot rule out by itself."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        self.print_usage(sys.stderr)
        self.exit(EXIT_USAGE, f"{self.prog}: error: {message}\n")


def _count(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"must not be negative: {text}")
    return value


def _seed(text: str) -> int:
    value = _count(text)
    if value >= 2**64:
        raise argparse.ArgumentTypeError(f"must be below 2**64: {text}")
    return value


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="graphwarden",
        description="Check Cypher queries against a graph schema.",
        epilog="Exit status: 0 when all is well, 1 when a query has an error, "
        "2 for a usage error or an input that cannot be read.",
    )
    parser.add_argument("--version", action="version", version=f"graphwarden {package_version()}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)

    check = commands.add_parser(
        "check",
        help="validate queries against a schema",
        description="Validate queries against a schema: each finding as PATH:LINE:COL: CODE message "
        "with the source line under it, then a summary. Settings not given here are read from "
        "graphwarden.toml or the [tool.graphwarden] table of pyproject.toml, looked for in the "
        "current directory and its parents.",
    )
    check.add_argument("--schema", metavar="SCHEMA.json", help="the schema, as JSON")
    check.add_argument(
        "paths",
        nargs="*",
        metavar="PATH",
        help="a file of queries separated by ';'; - (or no PATH and no --jsonl) reads standard input",
    )
    check.add_argument(
        "--jsonl",
        action="append",
        metavar="FILE",
        help="a file of many queries, one per line, each a JSON string or an object "
        "with a \"cypher\" member (- for standard input); may be repeated",
    )
    check.add_argument(
        "--id-key", default="id", metavar="KEY",
        help="the member of a JSON-lines object that names the record (default: id)",
    )
    check.add_argument(
        "--format", choices=CHECK_FORMATS, default="text",
        help="text: findings with their source line (default); concise: one line per finding; "
        "json: one object per query; sarif: a SARIF 2.1.0 log; github: workflow annotations",
    )
    check.add_argument("--dialect", choices=DIALECTS, help="the Cypher dialect (default: core)")
    check.add_argument(
        "--select", type=_codes, action="append", metavar="CODES",
        help="report only these codes or code prefixes, comma-separated (E2, W201)",
    )
    check.add_argument(
        "--ignore", type=_codes, action="append", metavar="CODES",
        help="never report these codes or code prefixes, comma-separated",
    )
    for flag, help_text in (
        ("--strict", "let warnings fail the run too"),
        ("--statistics", "count the findings per code after the summary"),
        ("--report-unused-ignores", "report '// graphwarden: ignore' comments that silenced nothing"),
        ("--extract", "each input is a language model's answer: check the Cypher found in it"),
        ("--fix", "print each query with its safe fixes applied"),
        ("--diff", "print the safe fixes as a unified diff"),
        ("--write", "rewrite each PATH in place with its safe fixes applied"),
        ("--no-progress", "never show a progress bar"),
    ):
        check.add_argument(flag, action="store_true", help=help_text)
    check.set_defaults(handler=command_check)

    inspect = commands.add_parser(
        "inspect",
        help="show the labels, relationship types and properties a query uses",
        description="Parse one query without a schema and show whether it parses and "
        "which labels, relationship types and property keys it uses.",
    )
    inspect.add_argument("path", nargs="?", default="-", metavar="PATH", help="query file (default: standard input)")
    inspect.add_argument("--format", choices=("text", "json"), default="text", help="output format")
    inspect.set_defaults(handler=command_inspect)

    schema = commands.add_parser(
        "schema",
        help="render a schema for a prompt, as Markdown, as Cypher patterns, as JSON or as a diagram",
        description="Render a schema: prompt (aligned plain text), markdown (two tables), "
        "cypher (Cypher patterns), json (compact JSON) or diagram (Mermaid or Graphviz). "
        "`schema import FILE` turns a structured schema (node_props, rel_props, relationships) "
        "into a schema file.",
    )
    schema.add_argument("form", choices=SCHEMA_FORMATS + ("import",), help="the rendering, or import")
    schema.add_argument("schema_file", metavar="SCHEMA.json", help="the schema, as JSON (- for standard input)")
    schema.add_argument(
        "--format", choices=("mermaid", "dot"),
        help="the diagram's language: mermaid (default) or dot (Graphviz)",
    )
    schema.add_argument(
        "--database", metavar="NAME",
        help="with import: the member of a file that maps names to structured schemas",
    )
    schema.set_defaults(handler=command_schema)

    generate = commands.add_parser(
        "generate",
        help="generate random queries that conform to a schema",
        description="Print N random queries of one type that conform to the schema, one per line.",
    )
    generate.add_argument("--schema", required=True, metavar="SCHEMA.json", help="the schema, as JSON")
    generate.add_argument(
        "--type", required=True, choices=gw.CypherGenerator.supported_types(), metavar="TYPE",
        help="query type: " + ", ".join(gw.CypherGenerator.supported_types()),
    )
    generate.add_argument("-n", type=_count, default=1, metavar="N", help="number of queries (default: 1)")
    generate.add_argument("--seed", type=_seed, metavar="S", help="seed, for a reproducible sequence")
    generate.set_defaults(handler=command_generate)
    return parser


def _tolerate_unencodable(stream: TextIO) -> None:
    reconfigure = getattr(stream, "reconfigure", None)
    if reconfigure is not None:
        try:
            reconfigure(errors="backslashreplace")
        except (ValueError, OSError):
            pass


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    if args.command is None:
        parser.print_help(sys.stderr)
        return EXIT_USAGE
    _tolerate_unencodable(sys.stdout)
    _tolerate_unencodable(sys.stderr)
    try:
        status: int = args.handler(args)
        sys.stdout.flush()
        return status
    except UsageError as error:
        parser.print_usage(sys.stderr)
        sys.stderr.write(f"graphwarden {args.command}: error: {error}\n")
        return EXIT_USAGE
    except InputError as error:
        sys.stdout.flush()
        sys.stderr.write(f"graphwarden: {error}\n")
        return EXIT_USAGE
    except BrokenPipeError:
        # The reader went away (e.g. `| head`): stop quietly.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return EXIT_FAILED
    except KeyboardInterrupt:
        sys.stderr.write("\n")
        return 130


if __name__ == "__main__":
    sys.exit(main())
