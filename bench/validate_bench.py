"""Validation throughput: one `validate` call against its parse, and
`validate_batch` of 10,000 queries against a loop of `validate`.

Queries come from ../shared/corpus/text2cypher_*.jsonl when present (real
LLM-written queries, validated against the union of the corpus schemas),
else from the random generator over a small movies schema.

    python3 bench/validate_bench.py [N]      # default N = 10000
"""

import json
import os
import pathlib
import sys
import time

from graphwarden import CypherGenerator, Graphwarden, Schema, parse_query

CORPUS = pathlib.Path(__file__).resolve().parents[2] / "shared" / "corpus"

MOVIES = {
    "nodes": {"Person": ["name", "born"], "Movie": ["title", "released", "tagline"]},
    "relationships": {"ACTED_IN": ["Person", "Movie", ["roles"]], "DIRECTED": ["Person", "Movie", []]},
}


def corpus_workload(n):
    schemas_path = CORPUS / "text2cypher_schemas.json"
    files = sorted(CORPUS.glob("text2cypher_*.jsonl"))
    if not schemas_path.exists() or not files:
        return None
    schemas = json.loads(schemas_path.read_text(encoding="utf-8"))
    schema = Schema({}, {})
    for entry in schemas.values():
        rels = {t: tuple(v) for t, v in entry["relationships"].items()}
        schema = schema.merge(Schema(entry["nodes"], rels))
    queries = []
    for path in files:
        with path.open(encoding="utf-8") as f:
            queries.extend(json.loads(line)["cypher"] for line in f)
    queries = (queries * (n // len(queries) + 1))[:n]
    return "text2cypher corpus", schema, queries


def generated_workload(n):
    schema = Schema.from_json(json.dumps(MOVIES))
    gen = CypherGenerator(schema, seed=7)
    kinds = CypherGenerator.supported_types()
    queries = [gen.generate(kinds[i % len(kinds)]) for i in range(n)]
    return "generated queries", schema, queries


def best_of(runs, fn):
    return timed(runs, fn)[0]


def timed(runs, fn):
    """(wall seconds, CPU seconds of all threads) of the fastest of `runs` runs."""
    best = (float("inf"), 0.0)
    for _ in range(runs):
        cpu, start = time.process_time(), time.perf_counter()
        fn()
        wall = time.perf_counter() - start
        if wall < best[0]:
            best = (wall, time.process_time() - cpu)
    return best


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    name, schema, queries = corpus_workload(n) or generated_workload(n)
    gw = Graphwarden(schema)
    total_bytes = sum(len(q.encode()) for q in queries)
    print(f"workload: {len(queries)} {name}, mean {total_bytes / len(queries):.0f} bytes, "
          f"{os.cpu_count()} CPUs")

    gw.validate_batch(queries[:200])  # start the worker pool

    parse_s = best_of(3, lambda: [parse_query(q) for q in queries])
    loop_s, loop_cpu = timed(7, lambda: [gw.validate(q) for q in queries])
    batch_s, batch_cpu = timed(7, lambda: gw.validate_batch(queries))
    per = 1e6 / len(queries)
    print(f"parse_query loop    : {parse_s * per:7.1f} us/query  {len(queries) / parse_s:9.0f} queries/s")
    print(f"validate loop       : {loop_s * per:7.1f} us/query  {len(queries) / loop_s:9.0f} queries/s")
    print(f"validate_batch      : {batch_s * per:7.1f} us/query  {len(queries) / batch_s:9.0f} queries/s")
    print(f"validate / parse    : {loop_s / parse_s:.2f}x")
    print(f"batch / loop speed-up: {loop_s / batch_s:.2f}x (target >= 1.7x on 2 cores)")
    # On a machine shared with other work the wall-clock figures depend on the
    # share of the CPUs this process gets; these show it.
    print(f"CPU time / wall time: loop {loop_cpu / loop_s:.2f}, batch {batch_cpu / batch_s:.2f}")
    print(f"CPU time of the batch / CPU time of the loop: {batch_cpu / loop_cpu:.2f}")

    typical = "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) WHERE m.released > 2000 RETURN p.name, m.title ORDER BY m.released DESC LIMIT 10"
    gw_movies = Graphwarden(Schema.from_json(json.dumps(MOVIES)))
    reps = 20000
    one_parse = best_of(3, lambda: [parse_query(typical) for _ in range(reps)]) / reps
    one_validate = best_of(3, lambda: [gw_movies.validate(typical) for _ in range(reps)]) / reps
    print(f"typical {len(typical)}-byte query: parse_query {one_parse * 1e6:.1f} us, "
          f"validate {one_validate * 1e6:.1f} us")


if __name__ == "__main__":
    main()
