"""One whole process that validates N queries and keeps every result: with
`batch`, in one `validate_batch` call; with `loop`, in a loop of `validate`.
Timed from outside, start-up, reading the queries and freeing the results at
exit included, the two show what a batch gains a program that checks a
large file of queries:

    python3 bench/batch_process.py batch [N]     # default N = 250000
    python3 bench/batch_process.py loop [N]

Prints the number of valid queries, so that both runs can be compared.
"""

import sys

from graphwarden import Graphwarden
from validate_bench import corpus_workload, generated_workload


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode not in ("batch", "loop"):
        sys.exit("usage: batch_process.py batch|loop [N]")
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 250_000
    _, schema, queries = corpus_workload(n) or generated_workload(n)
    gw = Graphwarden(schema)
    if mode == "batch":
        results = gw.validate_batch(queries)
    else:
        validate = gw.validate
        results = [validate(q) for q in queries]
    print(sum(r.is_valid for r in results))


if __name__ == "__main__":
    main()
