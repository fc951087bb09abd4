"""Throughput and peak memory of `graphwarden check --jsonl` on a large file.

Writes a JSON-lines file of generated queries (one in ten misspelt) of about
SIZE megabytes, runs the command on it in a child process and prints the
queries per second and the child's peak resident memory. A streaming reader
keeps the peak far below the file's size.

    python3 bench/cli_jsonl.py [SIZE_MB]     # default 100
"""

import json
import os
import resource
import subprocess
import sys
import tempfile
import time

from graphwarden import CypherGenerator, Schema

SCHEMA = {
    "nodes": {"Person": ["name", "born", "email"], "Movie": ["title", "released", "tagline"]},
    "relationships": {"ACTED_IN": ["Person", "Movie", ["roles"]], "DIRECTED": ["Person", "Movie", []]},
}


def write_queries(path: str, size: int) -> int:
    generator = CypherGenerator(Schema.from_json(json.dumps(SCHEMA)), seed=1)
    kinds = CypherGenerator.supported_types()
    count = written = 0
    with open(path, "w", encoding="utf-8") as out:
        while written < size:
            for query in generator.generate_batch(kinds[count % len(kinds)], 1000):
                if count % 10 == 0:
                    query = query.replace(":Person", ":Persn")
                line = json.dumps({"id": count, "cypher": query}) + "\n"
                out.write(line)
                written += len(line)
                count += 1
    return count


def main() -> None:
    size_mb = float(sys.argv[1]) if len(sys.argv) > 1 else 100.0
    with tempfile.TemporaryDirectory() as directory:
        schema_path = os.path.join(directory, "schema.json")
        with open(schema_path, "w", encoding="utf-8") as out:
            json.dump(SCHEMA, out)
        queries_path = os.path.join(directory, "queries.jsonl")
        count = write_queries(queries_path, int(size_mb * 1e6))
        megabytes = os.path.getsize(queries_path) / 1e6
        command = [sys.executable, "-m", "graphwarden", "check", "--schema", schema_path,
                   "--format", "json", "--jsonl", queries_path]
        started = time.perf_counter()
        with open(os.devnull, "w") as sink:
            status = subprocess.run(command, stdout=sink).returncode
        seconds = time.perf_counter() - started
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    print(f"{count} queries, {megabytes:.0f} MB of JSON lines, exit status {status}")
    print(f"{seconds:.1f} s, {count / seconds:,.0f} queries/s, peak memory {peak_mb:.0f} MB")


if __name__ == "__main__":
    main()
