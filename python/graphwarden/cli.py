"""The ``graphwarden`` command: check, inspect, schema and generate.

Exit status of every command: 0 when all went well, 1 when a checked query
has an error (or, under ``check --strict``, a warning; under ``inspect``, a
syntax error), 2 for a usage error or an input that cannot be used (a missing,
unreadable or non-UTF-8 file, an invalid schema, an empty query).
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import tempfile
import time
from collections.abc import Iterable, Iterator, Sequence
from dataclasses import dataclass
from typing import IO, Callable, NoReturn, Optional, TextIO

from _graphwarden import (
    CypherGenerator,
    Graphwarden,
    QueryInfo,
    Schema,
    ValidationDiagnostic,
    ValidationResult,
    parse_query,
)

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_USAGE = 2

# Queries validated per call of validate_batch; bounds the memory a long
# JSON-lines run holds at once.
BATCH_SIZE = 2048
# Queries generated per call of generate_batch, for the same reason.
GENERATE_CHUNK = 4096

STDIN_NAME = "<stdin>"
SCHEMA_FORMATS = ("prompt", "markdown", "cypher", "json")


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


def load_schema(path: str) -> Schema:
    name, text = read_text(path)
    try:
        return Schema.from_json(text)
    except ValueError as error:
        raise InputError(f"{name}: {error}") from None


@dataclass
class Query:
    """One query to check, or the reason it could not be read."""

    location: str
    text: Optional[str] = None
    problem: Optional[str] = None
    # The file to rewrite under --write (one-query files only).
    path: Optional[str] = None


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
        yield _query_or_problem(name, text, None if path == "-" else path)


def _query_from_json_line(location: str, line: str) -> Query:
    try:
        value = json.loads(line)
    except json.JSONDecodeError as error:
        return Query(
            location,
            problem=f"{location}: invalid JSON: {error.msg} at column {error.colno}",
        )
    if isinstance(value, dict):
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
    return _query_or_problem(location, value, None)


def queries_from_jsonl(
    path: str, on_bytes: Callable[[int], None] = lambda _: None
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
                yield _query_from_json_line(location, line)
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


# ---------------------------------------------------------------- check


def _one_line(text: str) -> str:
    return text.replace("\r", "\\r").replace("\n", "\\n")


def syntax_error_summary(message: str) -> str:
    """The ``expected ...`` line of a rendered syntax error.

    A syntax error's message is a six-line rendering with the source line
    and a caret; its last line, after `` = ``, says what was expected. Any
    other text is returned on one line.
    """
    last = message.rstrip("\n").rsplit("\n", 1)[-1]
    if "\n" in message and last.lstrip().startswith("= "):
        return last.lstrip()[2:]
    return _one_line(message)


def format_diagnostic(location: str, diagnostic: ValidationDiagnostic, in_file: bool) -> str:
    """One linter-style line: ``PATH:LINE:COL: CODE message`` or ``PATH: CODE message``.

    ``in_file`` says whether the query fills the file named by ``location``;
    otherwise (a line of a JSON-lines file) the query's own line and column
    follow the message.
    """
    line, col = diagnostic.position_line, diagnostic.position_col
    if line is None or col is None:
        return f"{location}: {diagnostic.code} {_one_line(diagnostic.message)}"
    summary = syntax_error_summary(diagnostic.message)
    if in_file:
        return f"{location}:{line}:{col}: {diagnostic.code} {summary}"
    return f"{location}: {diagnostic.code} {summary} (query line {line}, column {col})"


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
    errors: int = 0
    warnings: int = 0
    fixed: int = 0
    failing: int = 0
    unusable: int = 0
    unwritable: int = 0

    def summary(self) -> str:
        parts = [_plural(self.errors, "error"), _plural(self.warnings, "warning")]
        if self.fixed:
            parts.append(f"{self.fixed} fixed")
        if self.unusable:
            parts.append(f"{_plural(self.unusable, 'input')} not checked")
        if self.unwritable:
            parts.append(f"{_plural(self.unwritable, 'file')} not rewritten")
        return f"Checked {_plural(self.queries, 'query', 'queries')}: " + ", ".join(parts)


class Checker:
    def __init__(self, args: argparse.Namespace, validator: Graphwarden) -> None:
        self.validator = validator
        self.json = args.format == "json"
        self.fix = args.fix or args.write
        self.write = args.write
        self.strict = args.strict
        self.tally = CheckTally()
        self.pending: list[str] = []
        self.out: TextIO = sys.stdout
        self.err: TextIO = sys.stderr
        self.out_is_terminal = _is_terminal(self.out)
        self.progress = Progress(self.err, None, enabled=False)

    def run(self, queries: Iterable[Query], progress: Progress, in_file: bool) -> None:
        self.progress = progress
        for chunk in chunked(queries, BATCH_SIZE):
            texts = [query.text for query in chunk if query.text is not None]
            results = iter(self.validator.validate_batch(texts))
            for query in chunk:
                if query.text is None:
                    self.tally.unusable += 1
                    self.note(f"graphwarden: {query.problem}")
                else:
                    self.report(query, next(results), in_file)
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

    def report(self, query: Query, result: ValidationResult, in_file: bool) -> None:
        tally = self.tally
        tally.queries += 1
        # errors and warnings hold one message per diagnostic of each severity.
        errors, warnings = len(result.errors), len(result.warnings)
        tally.errors += errors
        tally.warnings += warnings
        if self.json:
            self.pending.append(result.to_json())
        elif errors or warnings:
            self.pending.extend(
                format_diagnostic(query.location, diagnostic, in_file)
                for diagnostic in result.diagnostics
            )
        final = result
        fixed = result.fixed_query
        if fixed is not None and self.write and query.path is not None:
            try:
                rewrite_file(query.path, fixed)
            except InputError as error:
                tally.unwritable += 1
                self.note(f"graphwarden: {error}")
            else:
                tally.fixed += 1
                message = f"{query.location}: rewritten with the fixed query"
                if self.json:
                    self.note(message)
                else:
                    self.pending.append(message)
                final = self.validator.validate(fixed)
        elif fixed is not None and self.fix and not self.json:
            self.pending.append(format_fixed_query(query.location, fixed))
        if not final.is_valid or (self.strict and final.warnings):
            tally.failing += 1

    def status(self) -> int:
        if self.tally.unusable or self.tally.unwritable:
            return EXIT_USAGE
        return EXIT_FAILED if self.tally.failing else EXIT_OK


def command_check(args: argparse.Namespace) -> int:
    paths: list[str] = list(args.paths)
    jsonl: list[str] = list(args.jsonl or [])
    if not paths and not jsonl:
        paths = ["-"]
    if sum(1 for p in paths if p == "-") + sum(1 for p in jsonl if p == "-") > 1:
        raise UsageError("standard input (-) can be read only once")
    if args.write and ("-" in paths or jsonl):
        raise UsageError("--write rewrites query files; it cannot be used with standard input or --jsonl")
    schema = load_schema(args.schema)
    checker = Checker(args, Graphwarden(schema))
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
        checker.run(queries_from_jsonl(path, progress.advance), progress, in_file=False)

    if not checker.json:
        sys.stdout.write(checker.tally.summary() + "\n")
    return checker.status()


def _file_size(path: str) -> Optional[int]:
    if path == "-":
        return None
    try:
        return os.path.getsize(path)
    except OSError:
        return None


# ---------------------------------------------------------------- inspect


def info_to_json(info: QueryInfo) -> str:
    data = {
        "errors": info.errors,
        "is_valid": info.is_valid,
        "labels_used": info.labels_used,
        "properties_used": info.properties_used,
        "rel_types_used": info.rel_types_used,
    }
    return json.dumps(data, ensure_ascii=False, separators=(",", ":"))


def info_to_text(info: QueryInfo) -> str:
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
    info = parse_query(text)
    sys.stdout.write((info_to_json(info) if args.format == "json" else info_to_text(info)) + "\n")
    return EXIT_OK if info.is_valid else EXIT_FAILED


# ---------------------------------------------------------------- schema


def render_schema(schema: Schema, form: str) -> str:
    if form == "prompt":
        return schema.to_prompt()
    if form == "markdown":
        return schema.to_markdown()
    if form == "cypher":
        return schema.to_cypher_context()
    return schema.to_json() + "\n"


def import_structured_schema(path: str, database: Optional[str]) -> Schema:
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
        return Schema.from_structured_schema(data)
    except (TypeError, KeyError) as error:
        message = error.args[0] if isinstance(error, KeyError) and error.args else error
        raise InputError(f"{name}: not a structured schema: {message}") from None


def command_schema(args: argparse.Namespace) -> int:
    if args.form == "import":
        schema = import_structured_schema(args.schema_file, args.database)
        sys.stdout.write(schema.to_json() + "\n")
        return EXIT_OK
    sys.stdout.write(render_schema(load_schema(args.schema_file), args.form))
    return EXIT_OK


# ---------------------------------------------------------------- generate


def command_generate(args: argparse.Namespace) -> int:
    generator = CypherGenerator(load_schema(args.schema), seed=args.seed)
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
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)

    check = commands.add_parser(
        "check",
        help="validate queries against a schema",
        description="Validate queries against a schema and print one line per "
        "diagnostic (PATH:LINE:COL: CODE message for syntax errors, "
        "PATH: CODE message for the rest), then a summary.",
    )
    check.add_argument("--schema", required=True, metavar="SCHEMA.json", help="the schema, as JSON")
    check.add_argument(
        "paths",
        nargs="*",
        metavar="PATH",
        help="a file holding one query; - (or no PATH and no --jsonl) reads one query from standard input",
    )
    check.add_argument(
        "--jsonl",
        action="append",
        metavar="FILE",
        help="a file of many queries, one per line, each a JSON string or an object "
        "with a \"cypher\" member (- for standard input); may be repeated",
    )
    check.add_argument(
        "--format", choices=("text", "json"), default="text",
        help="text: one line per diagnostic (default); json: each result's JSON, one per line",
    )
    check.add_argument("--fix", action="store_true", help="print the corrected query when there is one")
    check.add_argument(
        "--write", action="store_true",
        help="rewrite each one-query file in place with its corrected query",
    )
    check.add_argument("--strict", action="store_true", help="let warnings fail the run too")
    check.add_argument("--no-progress", action="store_true", help="never show a progress bar")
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
        help="render a schema for a prompt, as Markdown, as Cypher patterns or as JSON",
        description="Render a schema: prompt (aligned plain text), markdown (two tables), "
        "cypher (Cypher patterns) or json (compact JSON). `schema import FILE` turns a "
        "structured schema (node_props, rel_props, relationships) into a schema file.",
    )
    schema.add_argument("form", choices=SCHEMA_FORMATS + ("import",), help="the rendering, or import")
    schema.add_argument("schema_file", metavar="SCHEMA.json", help="the schema, as JSON (- for standard input)")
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
        "--type", required=True, choices=CypherGenerator.supported_types(), metavar="TYPE",
        help="query type: " + ", ".join(CypherGenerator.supported_types()),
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
