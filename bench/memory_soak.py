"""Memory soak: a long mix of every kind of call, watching the process's RSS.

Runs COUNT calls (default one million): validate, validate_batch, parse_query,
Schema construction, JSON and dict round trips, merge and renderings, and
CypherGenerator calls, over valid, invalid and fixable queries. Prints the
current and peak resident set size after a warm-up and then at every tenth of
the run; the memory in use must stay flat. Exits with status 1 when the
current RSS grew by more than the allowed slack (default 32 MiB) from the
warm-up to the end.

    python3 bench/memory_soak.py [--count N] [--slack-mib M]
"""

from __future__ import annotations

import argparse
import random
import sys
import time

from _graphwarden import CypherGenerator, Graphwarden, Schema, parse_query


def rss_kib() -> tuple[int, int]:
    """(current, peak) resident set size in KiB, from /proc/self/status."""
    fields = {}
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0])
    return fields["VmRSS"], fields["VmHWM"]


SCHEMA_DICT = {
    "nodes": {
        "Person": ["name", "age", "email"],
        "Movie": ["title", "released", "tagline"],
        "Company": ["name", "founded"],
    },
    "relationships": {
        "ACTED_IN": ("Person", "Movie", ["roles"]),
        "WORKS_AT": ("Person", "Company", ["since"]),
        "KNOWS": ("Person", "Person", []),
    },
}

QUERIES = [
    "MATCH (p:Person) RETURN p.name",
    "MATCH (p:Persn)-[:ACTED_IM]->(m:Movie) RETURN p.nme, m.titel",
    "MATCH (n) RETURN m",
    "MATCH (p:Person {name: 'x'})-[:KNOWS*1..3]-(q) WHERE q.age > 3 RETURN q LIMIT 5",
    "MATCH (",
    "",
    "RETURN " + "(" * 300 + "1" + ")" * 300,
    "UNWIND [1, 2, 3] AS x RETURN [y IN range(0, x) WHERE y % 2 = 0 | y * 2]",
    "MATCH (p:Person) RETURN COUNT { (p)-[:KNOWS]->() } AS n ORDER BY n DESC",
    "MATCH (a:Person), (b:Movie) RETURN a, b SKIP -1",
    "CALL db.labels()",
    "MATCH (p:Person) WHERE p.age > 30 RETURN toUpper(p.name), avg(p.age), size()",
]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=1_000_000)
    parser.add_argument("--slack-mib", type=float, default=32.0)
    args = parser.parse_args()

    rng = random.Random(1)
    schema = Schema.from_dict(SCHEMA_DICT)
    other = Schema({"Genre": ["name"], "Person": ["born"]}, {"IN": ("Movie", "Genre", [])})
    gw = Graphwarden(schema)
    gen = CypherGenerator(schema, seed=1)
    types = CypherGenerator.supported_types()
    batch = QUERIES * 2

    def one_call(i: int) -> None:
        r = i % 20
        if r < 8:
            res = gw.validate(rng.choice(QUERIES))
            res.to_json()
            res.diagnostics  # noqa: B018 - builds the diagnostic objects
        elif r == 8:
            for res in gw.validate_batch(batch):
                res.to_dict()
        elif r < 14:
            info = parse_query(rng.choice(QUERIES))
            info.labels_used  # noqa: B018
        elif r == 14:
            Schema.from_json(schema.to_json())
        elif r == 15:
            Schema.from_dict(schema.to_dict())
        elif r == 16:
            schema.merge(other).to_prompt()
        elif r == 17:
            schema.to_markdown()
            schema.to_cypher_context()
        elif r == 18:
            gen.generate(types[i % len(types)])
        else:
            gw.validate(gen.generate(rng.choice(types)))
            try:
                gen.generate("nope")
            except ValueError:
                pass

    warmup = min(20_000, args.count // 10)
    for i in range(warmup):
        one_call(i)
    start_cur, start_peak = rss_kib()
    print(f"after {warmup} warm-up calls: current {start_cur / 1024:.1f} MiB, "
          f"peak {start_peak / 1024:.1f} MiB", flush=True)

    t0 = time.perf_counter()
    step = max(1, args.count // 10)
    for i in range(args.count):
        one_call(i)
        if (i + 1) % step == 0:
            cur, peak = rss_kib()
            print(f"{i + 1:>9} calls  {time.perf_counter() - t0:7.1f} s  current "
                  f"{cur / 1024:.1f} MiB  peak {peak / 1024:.1f} MiB", flush=True)
    end_cur, end_peak = rss_kib()
    growth = (end_cur - start_cur) / 1024
    print(f"end: current {end_cur / 1024:.1f} MiB (start {start_cur / 1024:.1f}, "
          f"growth {growth:+.1f} MiB), peak {end_peak / 1024:.1f} MiB "
          f"(start {start_peak / 1024:.1f})")
    return 0 if growth <= args.slack_mib else 1


if __name__ == "__main__":
    sys.exit(main())
