"""Writes the kept seed inputs of the fuzz targets into fuzz/corpus/.

Seeds are the query texts of the grammar test tables, queries from the
random query generator over the fuzz schema, and schema JSON texts (written
by Schema.to_json, and hand-made broken ones). Files are named by the SHA-1
of their content, as libFuzzer names the inputs it keeps, so running this
again only adds what is new.

    PYTHONPATH=<dir with _graphwarden> python3 fuzz/make_seeds.py
"""

from __future__ import annotations

import hashlib
import pathlib
import re

import _graphwarden as gw

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"

# The schema of fuzz_validate.cpp.
FUZZ_SCHEMA = gw.Schema(
    {
        "Person": ["name", "age", "email", "born"],
        "Movie": ["title", "released", "tagline"],
        "Company": ["name", "founded"],
        "Genre": [],
    },
    {
        "ACTED_IN": ("Person", "Movie", ["roles"]),
        "DIRECTED": ("Person", "Movie", []),
        "WORKS_AT": ("Person", "Company", ["since", "role"]),
        "KNOWS": ("Person", "Person", ["since"]),
        "IN_GENRE": ("Movie", "Genre", []),
    },
)

# Queries the tables do not cover well: validation paths with suggestions,
# subqueries, unions and the performance warnings.
EXTRA_QUERIES = [
    "MATCH (p:Persn) RETURN p",
    "MATCH (p:Person)-[:ACTED_IM]->(m:Movie) RETURN p.nme, m.titel",
    "MATCH (a:Persn), (b:Persnickety) RETURN a, b",
    "MATCH (n) RETURN n",
    "MATCH (p:Person) WHERE p.name = 'nme' RETURN count(*) AS c SKIP -1 LIMIT 1.5",
    "MATCH (p:Person) CALL { WITH p MATCH (p)-[:KNOWS]->(q) RETURN q } RETURN p, q",
    "MATCH (p:Person) RETURN COUNT { (p)-[:ACTED_IN]->(:Movie) } AS n",
    "MATCH (p:Person) RETURN COLLECT { MATCH (p)-->(m) RETURN m.title } AS titles",
    "MATCH (p:Person) WHERE EXISTS { (p)-[:DIRECTED]->() } RETURN p",
    "UNWIND [1, 2, 3] AS x WITH x WHERE x > 1 RETURN [y IN range(0, x) WHERE y % 2 = 0 | y * 2]",
    "MATCH p = shortestPath((a:Person)-[:KNOWS*..5]-(b:Person)) RETURN length(p)",
    "MATCH (a:Person) OPTIONAL MATCH (a)-[r:WORKS_AT]->(c:Company) RETURN a.name, r.since, c",
    "MERGE (p:Person {name: $name}) ON CREATE SET p.age = 1 ON MATCH SET p += {email: 'x'}",
    "MATCH (p:Person) DETACH DELETE p",
    "MATCH (p:Person) REMOVE p.age, p:Person RETURN p",
    "MATCH (m:Movie) RETURN m.title UNION ALL MATCH (p:Person) RETURN p.name AS title",
    "MATCH (m:Movie) RETURN m ORDER BY m.released DESC, m.title SKIP 5 LIMIT 10",
    "RETURN reduce(acc = 0, x IN [1,2,3] | acc + x), CASE WHEN 1 < 2 THEN 'a' ELSE 'b' END",
    "RETURN all(x IN [1] WHERE x > 0), any(x IN [] WHERE true), none(x IN [1] WHERE false)",
    "MATCH (a)-[*]->(b) RETURN a, b",
    "FOREACH (x IN [1, 2] | CREATE (:Person {age: x}))",
    "CALL db.labels() YIELD label RETURN label",
    "MATCH (p:Person) WITH p, collect(p.name) AS names RETURN size(names), toUpper(p.name)",
    "MATCH (p:Person) RETURN p.name STARTS WITH 'A' OR p.name =~ '.*' XOR NOT p.age IS NULL",
    "RETURN [x IN [y IN [z IN [1] | z] | y] | x], {a: 1, `b c`: [1.5e3, -0x1F, 0o7]}[\"a\"]",
    "MATCH (n:Person) RETURN n.name[0 .. 2], n.name[1 ..], $param.key, 'é\\u00e9\\'\"'",
    "// comment\nMATCH /* block */ (n:Person)\r\nRETURN n\t;",
]

SCHEMA_JSON = [
    '{"nodes":{},"relationships":{}}',
    "[{},{}]",
    '{"relationships":{},"nodes":{"A":["x","x"]},"comment":1}',
    '{"nodes":{"A":"x"},"relationships":{}}',
    '{"nodes":{},"relationships":{"R":["A","B"]}}',
    '{"nodes":{},"relationships":{"R":["A","B",[],1]}}',
    '{"nodes":{}}',
    '{"nodes":{},"nodes":{},"relationships":{}}',
    ' { "nodes" : { "\\u00e9\\ud83d\\ude00\\"\\\\\\t" : [ "a\\nb" ] } ,\n"relationships":{"R":["","",[""]]}}',
    '{"nodes":{"A":[1.5e400]},"relationships":{}}',
    '{"nodes":{"A":[-12,true,null,{}]},"relationships":{}}',
    '{"nodes":{"A":["\\ud800"]},"relationships":{}}',
    '{"nodes":{"A":["x",]},"relationships":{}}',
    '{"x":[[[[{"y":"z"}]]]],"nodes":{},"relationships":{}}',
    "[{}]",
    "[{},{},{}]",
]


def grammar_table_texts() -> list[str]:
    """The one-literal query texts of the grammar test tables."""
    texts = []
    pattern = re.compile(r'\{"((?:[^"\\]|\\.)*)",\s*(?:true|false)')
    for path in sorted((ROOT / "tests" / "cpp").glob("test_grammar*.cpp")):
        for literal in pattern.findall(path.read_text(encoding="utf-8")):
            raw = literal.encode("utf-8").decode("unicode_escape").encode("latin-1")
            texts.append(raw.decode("utf-8", "replace"))
    return texts


def generated_queries() -> list[str]:
    out = []
    for seed in range(3):
        gen = gw.CypherGenerator(FUZZ_SCHEMA, seed=seed)
        for query_type in gw.CypherGenerator.supported_types():
            out.append(gen.generate(query_type))
    return out


def write(target: str, texts: list[str]) -> int:
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    added = 0
    for text in texts:
        data = text.encode("utf-8")
        path = folder / hashlib.sha1(data).hexdigest()
        if not path.exists():
            path.write_bytes(data)
            added += 1
    return added


def main() -> None:
    queries = grammar_table_texts() + generated_queries() + EXTRA_QUERIES
    for target in ("fuzz_parse", "fuzz_validate"):
        print(target, write(target, queries), "new")
    schemas = SCHEMA_JSON + [FUZZ_SCHEMA.to_json()]
    print("fuzz_schema_json", write("fuzz_schema_json", schemas), "new")


if __name__ == "__main__":
    main()
