"""Finding the Cypher in answers shaped the way language models write them."""

import pytest

from graphwarden import extract_cypher

CASES = [
    pytest.param(
        "Here is the query:\n\n```cypher\nMATCH (p:Person)\nRETURN p.name\n```\n\nIt lists every person.",
        ["MATCH (p:Person)\nRETURN p.name"],
        id="labelled fence with prose around",
    ),
    pytest.param(
        "```\nMATCH (m:Movie) RETURN m.title\n```", ["MATCH (m:Movie) RETURN m.title"], id="unlabelled fence"
    ),
    pytest.param(
        "```Cypher\nRETURN 1\n```\nor, counting:\n~~~cypher\nMATCH (n) RETURN count(n)\n~~~",
        ["RETURN 1", "MATCH (n) RETURN count(n)"],
        id="several fences in order",
    ),
    pytest.param(
        "```python\nprint('MATCH (n) RETURN n')\n```\n```json\n{\"a\": 1}\n```\n```\nName: Tom\n```",
        [],
        id="fences of other languages and unlabelled prose are skipped",
    ),
    pytest.param(
        "```cypher\nMATCH (p:Person) RETURN p\n````\n", ["MATCH (p:Person) RETURN p"], id="longer closing fence"
    ),
    pytest.param(
        "```cypher\nMATCH (p:Person)\nRETURN p.name LIMIT", ["MATCH (p:Person)\nRETURN p.name LIMIT"],
        id="answer cut off inside the fence",
    ),
    pytest.param(
        "To find Tom Hanks's movies, use:\n\nMATCH (p:Person {name: 'Tom Hanks'})-[:ACTED_IN]->(m:Movie)\n"
        "WHERE m.released > 2000\n  AND m.title <> ''\nRETURN m.title\nORDER BY m.title\n\n"
        "This returns the titles in order.",
        [
            "MATCH (p:Person {name: 'Tom Hanks'})-[:ACTED_IN]->(m:Movie)\nWHERE m.released > 2000\n"
            "  AND m.title <> ''\nRETURN m.title\nORDER BY m.title"
        ],
        id="no fence: prose before and after dropped",
    ),
    pytest.param(
        "Match the people first, then return them.\nMATCH (p:Person)\n\nWITH p\nRETURN p;\nDone.",
        ["MATCH (p:Person)\n\nWITH p\nRETURN p;"],
        id="no fence: prose starting with a keyword word, a blank line inside, a semicolon at the end",
    ),
    pytest.param("match (p:Person) return p", ["match (p:Person) return p"], id="lower-case query"),
    pytest.param("I cannot answer that from this schema.", [], id="no query at all"),
    pytest.param("Return the names of all people.", [], id="prose that starts with RETURN's word"),
    pytest.param("", [], id="empty"),
    pytest.param("```cypher\r\nRETURN 1\r\n```\r\n", ["RETURN 1"], id="CRLF line ends"),
]


@pytest.mark.parametrize("answer, queries", CASES)
def test_extract_cypher(answer, queries):
    assert extract_cypher(answer) == queries


def test_extract_cypher_refuses_non_text():
    with pytest.raises(TypeError, match="must be str, not bytes"):
        extract_cypher(b"RETURN 1")
