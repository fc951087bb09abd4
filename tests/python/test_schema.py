"""The Schema class: construction, lookups, export, JSON form, merge, repr."""

import pytest

from _graphwarden import Schema


@pytest.fixture
def movies():
    return Schema(
        {"Person": ["name", "born"], "Movie": ("title", "released"), "Genre": []},
        {
            "ACTED_IN": ("Person", "Movie", ["roles"]),
            "DIRECTED": ("Person", "Movie", []),
            "IN_GENRE": ("Movie", "Genre", ()),
        },
    )


# ---- construction ---------------------------------------------------------

class StrSeq:
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class Exploding(StrSeq):
    """Refuses iteration with a TypeError: a value of the wrong shape."""

    def __iter__(self):
        raise TypeError("boom")


NODE_ERR = "Expected list[str] for node properties of label '{}'"
REL_ERR = (
    "Expected (str, str, list[str]) for relationship '{}', "
    "e.g. ('Person', 'Movie', ['role'])"
)


@pytest.mark.parametrize(
    "nodes, rels, message",
    [
        (1, {}, "argument 'nodes': 'int' object cannot be cast as 'dict'"),
        ([], {}, "argument 'nodes': 'list' object cannot be cast as 'dict'"),
        ({}, None, "argument 'relationships': 'NoneType' object cannot be cast as 'dict'"),
        # both arguments are converted before either dict is walked
        ({1: []}, 5, "argument 'relationships': 'int' object cannot be cast as 'dict'"),
        ({1: []}, {}, "'int' object cannot be cast as 'str'"),
        ({}, {("A",): ("A", "B", [])}, "'tuple' object cannot be cast as 'str'"),
        ({"Person": "name"}, {}, NODE_ERR.format("Person")),
        ({"Person": ["name", 1]}, {}, NODE_ERR.format("Person")),
        ({"Person": {"name"}}, {}, NODE_ERR.format("Person")),
        ({"Person": None}, {}, NODE_ERR.format("Person")),
        ({"Person": ["\ud800"]}, {}, NODE_ERR.format("Person")),
        ({"Person": Exploding("a")}, {}, NODE_ERR.format("Person")),
        ({"A": []}, {"KNOWS": ["Person", "Person", []]}, REL_ERR.format("KNOWS")),
        ({}, {"KNOWS": ("Person", "Person")}, REL_ERR.format("KNOWS")),
        ({}, {"KNOWS": ("Person", "Person", "x")}, REL_ERR.format("KNOWS")),
        ({}, {"KNOWS": ("Person", "Person", [], [])}, REL_ERR.format("KNOWS")),
        ({}, {"KNOWS": ("Person", 2, [])}, REL_ERR.format("KNOWS")),
        ({}, {"KNOWS": ("Person", "Person", [3])}, REL_ERR.format("KNOWS")),
        ({}, {"KNOWS": None}, REL_ERR.format("KNOWS")),
        # nodes are walked first
        ({"P": "x"}, {"K": None}, NODE_ERR.format("P")),
    ],
)
def test_constructor_type_errors(nodes, rels, message):
    with pytest.raises(TypeError) as info:
        Schema(nodes, rels)
    assert str(info.value) == message


def test_constructor_by_keyword_and_sequences():
    s = Schema(relationships={"R": ("A", "B", StrSeq("p", "p"))}, nodes={"A": StrSeq("x")})
    assert s.node_properties("A") == ["x"]
    assert s.rel_properties("R") == ["p"]


def test_unencodable_key_raises_unicode_error():
    with pytest.raises(UnicodeEncodeError):
        Schema({"\udc80": []}, {})
    with pytest.raises(UnicodeEncodeError):
        Schema({}, {"\udc80": ("A", "B", [])})


def test_empty_schema():
    s = Schema({}, {})
    assert s.node_labels() == [] and s.rel_types() == []
    assert s.to_dict() == {"nodes": {}, "relationships": {}}
    assert repr(s) == "Schema(nodes=[], relationships=[])"
    assert s.to_json() == '{"nodes":{},"relationships":{}}'
    assert s.rel_endpoints("X") is None


def test_duplicates_collapse_and_endpoints_are_not_checked():
    s = Schema({"Person": ("name", "name")}, {"KNOWS": ("Person", "Person", [])})
    assert s.node_properties("Person") == ["name"]
    s = Schema({}, {"KNOWS": ("Person", "Person", [])})
    assert s.rel_endpoints("KNOWS") == ("Person", "Person")
    assert s.has_node_label("Person") is False
    assert s.has_rel_type("KNOWS") is True


# ---- lookups --------------------------------------------------------------

def test_lookups(movies):
    assert movies.node_labels() == ["Genre", "Movie", "Person"]
    assert movies.rel_types() == ["ACTED_IN", "DIRECTED", "IN_GENRE"]
    assert movies.node_properties("Person") == ["born", "name"]
    assert movies.node_properties("Genre") == []
    assert movies.node_properties("Nope") == []
    assert movies.rel_properties("ACTED_IN") == ["roles"]
    assert movies.rel_properties("NOPE") == []
    assert movies.rel_endpoints("IN_GENRE") == ("Movie", "Genre")
    assert movies.rel_endpoints("NOPE") is None
    assert movies.has_node_label("Movie") and not movies.has_node_label("movie")
    assert movies.has_rel_type("DIRECTED") and not movies.has_rel_type("Directed")
    assert movies.has_node_label(label="Movie")
    assert movies.rel_properties(rel_type="ACTED_IN") == ["roles"]


def test_sorting_is_by_utf8_bytes():
    names = ["person", "Person", "Pers", "Z", "é", "a", "\U0001F600", "\uffff", "_"]
    s = Schema({n: names for n in names}, {})
    expected = sorted(names, key=lambda n: n.encode("utf-8"))
    assert s.node_labels() == expected
    assert s.node_properties("Z") == expected
    # uppercase ASCII before lowercase, a proper prefix first
    assert expected[:3] == ["Pers", "Person", "Z"]


def test_returned_lists_are_fresh(movies):
    labels = movies.node_labels()
    labels.append("X")
    assert movies.node_labels() == ["Genre", "Movie", "Person"]
    d = movies.to_dict()
    d["nodes"]["Person"].append("y")
    assert movies.node_properties("Person") == ["born", "name"]
    assert movies.node_labels() is not movies.node_labels()


# ---- dict form --------------------------------------------------------------

def test_to_dict(movies):
    d = movies.to_dict()
    assert list(d) == ["nodes", "relationships"]
    assert list(d["nodes"]) == ["Genre", "Movie", "Person"]
    assert d["nodes"]["Person"] == ["born", "name"]
    assert d["relationships"]["ACTED_IN"] == ("Person", "Movie", ["roles"])
    assert type(d["relationships"]["DIRECTED"]) is tuple
    assert Schema.from_dict(d).to_dict() == d


@pytest.mark.parametrize(
    "d, exc, message",
    [
        ({"nodes": {}}, KeyError, "'relationships' key missing from dict"),
        ({"relationships": 1}, KeyError, "'nodes' key missing from dict"),
        ({}, KeyError, "'nodes' key missing from dict"),
        ({"nodes": None, "relationships": {}}, TypeError, "'nodes' must be a dict"),
        ({"nodes": None}, TypeError, "'nodes' must be a dict"),
        ({"nodes": {}, "relationships": []}, TypeError, "'relationships' must be a dict"),
        ({"nodes": {"A": "x"}, "relationships": {}}, TypeError, NODE_ERR.format("A")),
        ({"nodes": {}, "relationships": {"R": []}}, TypeError, REL_ERR.format("R")),
    ],
)
def test_from_dict_errors(d, exc, message):
    with pytest.raises(exc) as info:
        Schema.from_dict(d)
    assert info.value.args == (message,)


def test_from_dict_argument_errors():
    with pytest.raises(TypeError, match=r"^argument 'd': 'list' object cannot be cast as 'dict'$"):
        Schema.from_dict([])
    with pytest.raises(TypeError, match=r"^Schema\.from_dict\(\) missing 1 required positional argument: 'd'$"):
        Schema.from_dict()
    s = Schema.from_dict(d={"nodes": {"A": []}, "relationships": {}, "extra": 1})
    assert s.node_labels() == ["A"]


# ---- merge ------------------------------------------------------------------

def test_merge_unions_and_keeps_every_endpoint_pair():
    s1 = Schema({"A": ["x"], "B": []}, {"KNOWS": ("A", "A", ["since"])})
    s2 = Schema({"A": ["y"], "C": ["z"]}, {"KNOWS": ("C", "C", ["weight"]), "LIKES": ("B", "C", [])})
    before1, before2 = s1.to_dict(), s2.to_dict()
    m = s1.merge(s2)
    assert m.to_dict() == {
        "nodes": {"A": ["x", "y"], "B": [], "C": ["z"]},
        "relationships": {
            "KNOWS": [("A", "A", ["since", "weight"]), ("C", "C", ["since", "weight"])],
            "LIKES": ("B", "C", []),
        },
    }
    # Self's pair stays first; a pair both have is kept once.
    assert m.rel_endpoints("KNOWS") == ("A", "A")
    assert m.merge(s2).rel_endpoint_pairs("KNOWS") == [("A", "A"), ("C", "C")]
    assert s2.merge(s1).rel_endpoint_pairs("KNOWS") == [("C", "C"), ("A", "A")]
    assert s1.to_dict() == before1 and s2.to_dict() == before2
    assert m is not s1 and s1.merge(other=s1).to_dict() == before1


def test_merge_argument_error(movies):
    with pytest.raises(TypeError) as info:
        movies.merge({"nodes": {}, "relationships": {}})
    assert str(info.value) == "argument 'other': 'dict' object cannot be cast as 'Schema'"


# ---- repr -------------------------------------------------------------------

@pytest.mark.parametrize(
    "name, shown",
    [
        ("Movie", '"Movie"'),
        ('a"b', r'"a\"b"'),
        ("a\\b", r'"a\\b"'),
        ("t\tr\rn\n", r'"t\tr\rn\n"'),
        ("nul\0", r'"nul\0"'),
        ("bell\x07del\x7f", r'"bell\u{7}del\u{7f}"'),
        ("é ü 日本", '"é ü 日本"'),
        ("e\u0301", r'"e\u{301}"'),  # combining mark
        ("zw\u200bj\u200d", r'"zw\u{200b}j\u{200d}"'),  # format characters
        ("nb\u00a0sp", r'"nb\u{a0}sp"'),
        ("emoji\U0001F600", '"emoji\U0001F600"'),
        ("priv\ue000", r'"priv\u{e000}"'),
        ("", '""'),
    ],
)
def test_repr_escaping(name, shown):
    s = Schema({name: []}, {name: ("A", "B", [])})
    assert repr(s) == f"Schema(nodes=[{shown}], relationships=[{shown}])"


def test_repr_lists_sorted_names(movies):
    assert repr(movies) == (
        'Schema(nodes=["Genre", "Movie", "Person"], '
        'relationships=["ACTED_IN", "DIRECTED", "IN_GENRE"])'
    )


# ---- JSON form ----------------------------------------------------------------

def test_to_json_is_compact_and_escaped():
    s = Schema({'q"b\\s\t\x01\x7fé': ["\n\r\b\f"]}, {})
    assert s.to_json() == '{"nodes":{"q\\"b\\\\s\\t\\u0001\x7fé":["\\n\\r\\b\\f"]},"relationships":{}}'
    s = Schema({}, {"R": ("A", "B", [])})
    assert s.to_json() == '{"nodes":{},"relationships":{"R":["A","B",[]]}}'


@pytest.mark.parametrize(
    "name",
    ['quote"', "back\\slash", "tab\t", "nl\n", "ctl\x1f\x00", "é日本\U0001F600", "", " spaced  "],
)
def test_json_round_trip(name):
    s = Schema({name: [name, "x"], "B": []}, {name: (name, "B", [name])})
    back = Schema.from_json(s.to_json())
    assert back.to_dict() == s.to_dict()


def test_from_json_accepts_both_forms_and_skips_unknown_members():
    s = Schema.from_json('{"relationships":{},"nodes":{"A":["x","x"]},"comment":1}')
    assert s.to_dict() == {"nodes": {"A": ["x"]}, "relationships": {}}
    assert Schema.from_json("[{},{}]").to_dict() == {"nodes": {}, "relationships": {}}
    # later members win; whitespace anywhere; skipped values of any shape and depth,
    # lone surrogates and huge numbers included
    text = (
        ' \n{ "nodes" : {"A":["x"], "A":["y"]},\r\n\t"x": [1.5e999, -0, {"k": [null, true, false]}, "\\uDC00"],'
        ' "relationships": {"R": ["A", "B", ["p"]], "R": ["B", "A", []]} } \n'
    )
    s = Schema.from_json(text)
    assert s.to_dict() == {"nodes": {"A": ["y"]}, "relationships": {"R": ("B", "A", [])}}
    deep = '{"x":' + "[" * 100000 + "]" * 100000 + ',"nodes":{},"relationships":{}}'
    assert Schema.from_json(deep).node_labels() == []
    escaped = Schema.from_json('[{"\\u00e9\\ud83d\\ude00\\/":[]},{}]')
    assert escaped.node_labels() == ["é\U0001F600/"]


@pytest.mark.parametrize(
    "text, message",
    [
        # the worked examples
        ('{"nodes":{},"relationships":{}} x', "trailing characters at line 1 column 33"),
        ('{"nodes":[],"relationships":{}}', "invalid type: sequence, expected a map at line 1 column 9"),
        ('{"nodes":{"A":[1]},"relationships":{}}', "invalid type: integer `1`, expected a string at line 1 column 16"),
        ('{"nodes":{},"relationships":{"R":["A","B"]}}', "invalid length 2, expected a tuple of size 3 at line 1 column 42"),
        ("[{}]", "invalid length 1, expected struct Schema with 2 elements at line 1 column 4"),
        ('{"nodes":{},"nodes":{},"relationships":{}}', "duplicate field `nodes` at line 1 column 19"),
        ('{"nodes" {}}', "expected `:` at line 1 column 10"),
        ('{"x":tru}', "expected ident at line 1 column 9"),
        ("", "EOF while parsing a value at line 1 column 0"),
        ("  \n ", "EOF while parsing a value at line 2 column 1"),
        ("1.0", "invalid type: floating point `1`, expected struct Schema at line 1 column 3"),
        ('{"\\uDC00":1}', "lone leading surrogate in hex escape at line 1 column 8"),
        ('{"\\uD800x":1}', "unexpected end of hex escape at line 1 column 9"),
        ("{}", "missing field `nodes` at line 1 column 2"),
        ('{"nodes":{}}', "missing field `relationships` at line 1 column 12"),
        ('{"nodes":{"A":"x"},"relationships":{}}', 'invalid type: string "x", expected a sequence at line 1 column 17'),
        # top-level shapes and scalars
        ("[]", "invalid length 0, expected struct Schema with 2 elements at line 1 column 2"),
        ("[{},{},{}]", "trailing characters at line 1 column 8"),
        ("[{},{},]", "trailing comma at line 1 column 8"),
        ("[{},{}] ,", "trailing characters at line 1 column 9"),
        ("null", "invalid type: null, expected struct Schema at line 1 column 4"),
        ("true", "invalid type: boolean `true`, expected struct Schema at line 1 column 4"),
        (" false", "invalid type: boolean `false`, expected struct Schema at line 1 column 6"),
        ('"s"', 'invalid type: string "s", expected struct Schema at line 1 column 3'),
        ("-5", "invalid type: integer `-5`, expected struct Schema at line 1 column 2"),
        ("-0", "invalid type: floating point `-0`, expected struct Schema at line 1 column 2"),
        ("18446744073709551615", "invalid type: integer `18446744073709551615`, expected struct Schema at line 1 column 20"),
        ("18446744073709551616", "invalid type: floating point `18446744073709552000`, expected struct Schema at line 1 column 20"),
        ("-9223372036854775808", "invalid type: integer `-9223372036854775808`, expected struct Schema at line 1 column 20"),
        ("-9223372036854775809", "invalid type: floating point `-9223372036854776000`, expected struct Schema at line 1 column 20"),
        ("0.1", "invalid type: floating point `0.1`, expected struct Schema at line 1 column 3"),
        ("1.5e-7", "invalid type: floating point `0.00000015`, expected struct Schema at line 1 column 6"),
        ("2E3", "invalid type: floating point `2000`, expected struct Schema at line 1 column 3"),
        ("1e400", "number out of range at line 1 column 5"),
        ("0e999999999999", "invalid type: floating point `0`, expected struct Schema at line 1 column 14"),
        ("01", "invalid number at line 1 column 2"),
        ("-x", "invalid number at line 1 column 2"),
        ("-", "EOF while parsing a value at line 1 column 1"),
        ("1.", "EOF while parsing a value at line 1 column 2"),
        ("1.x", "invalid number at line 1 column 3"),
        ("1e", "EOF while parsing a value at line 1 column 2"),
        ("1e+x", "invalid number at line 1 column 4"),
        ("nul", "EOF while parsing a value at line 1 column 3"),
        ("@", "expected value at line 1 column 1"),
        ("{", "EOF while parsing an object at line 1 column 1"),
        ("[", "EOF while parsing a list at line 1 column 1"),
        # the shape of nodes and relationships
        ('{"nodes":{"A":{}},"relationships":{}}', "invalid type: map, expected a sequence at line 1 column 14"),
        ('{"nodes":{"A":[]},"relationships":{"R":"x"}}', 'invalid type: string "x", expected a tuple of size 3 at line 1 column 42'),
        ('{"nodes":{},"relationships":{"R":[1,"B",[]]}}', "invalid type: integer `1`, expected a string at line 1 column 35"),
        ('{"nodes":{},"relationships":{"R":["A","B",[],1]}}', "trailing characters at line 1 column 46"),
        ('{"nodes":{},"relationships":{"R":["A","B",[],]}}', "trailing comma at line 1 column 46"),
        ('{"nodes":{},"relationships":{"R":[]}}', "invalid length 0, expected a tuple of size 3 at line 1 column 35"),
        ('{"nodes":{},"relationships":null}', "invalid type: null, expected a map at line 1 column 32"),
        ('{"nodes":{},"relationships":{},"relationships":{}}', "duplicate field `relationships` at line 1 column 46"),
        ('{"nodes":{},"nodes" :{}}', "duplicate field `nodes` at line 1 column 20"),
        ('{"nodes":{"A":["x",]},"relationships":{}}', "trailing comma at line 1 column 20"),
        ('{"nodes":{"A":["x"}}', "expected `,` or `]` at line 1 column 19"),
        ('{"nodes":{"A":[]', "EOF while parsing an object at line 1 column 16"),
        ('{"nodes":{"A":[', "EOF while parsing a list at line 1 column 15"),
        ('{"nodes":{"A":["x', "EOF while parsing a string at line 1 column 17"),
        ('{"nodes":{"A":["x",', "EOF while parsing a value at line 1 column 19"),
        ('{"nodes":{,}}', "key must be a string at line 1 column 11"),
        ('{"nodes":{"A":[]} "relationships":{}}', "expected `,` or `}` at line 1 column 19"),
        ('{"nodes":{"A":[],}}', "trailing comma at line 1 column 18"),
        ('{"nodes":{"A":[],', "EOF while parsing a value at line 1 column 17"),
        ('{"nodes":{},"relationships":{},}', "trailing comma at line 1 column 32"),
        ('{"nodes":{"A":[nul]}}', "expected ident at line 1 column 19"),
        ('{"nodes":{"A":"é\\n"},"relationships":{}}', 'invalid type: string "é\\n", expected a sequence at line 1 column 20'),
        ('{"nodes":{"A":["\\ud800\\u0041"]},"relationships":{}}', "lone leading surrogate in hex escape at line 1 column 28"),
        ('{"nodes":{"A":["\\ud800"]}}', "unexpected end of hex escape at line 1 column 23"),
        ('{"nodes":{"A":["\\ud800\\n"]}}', "unexpected end of hex escape at line 1 column 24"),
        ('{\n  "nodes": {},\n  "relationships": []\n}', "invalid type: sequence, expected a map at line 3 column 19"),
        ('{"nodes":{},\n"relationships":{}}\n\n}', "trailing characters at line 4 column 1"),
        # strings, escapes and skipped values
        ('{"x":"a\\qb"}', "invalid escape at line 1 column 9"),
        # a raw control character: counted in a name that is read, not in a
        # string of a skipped member (keys included)
        ('{"x":"a\tb"}', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"),
        ('{"nodes": {}, "relationships": {}, "extra": "ab\ncd"}',
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 47"),
        ('{"nodes": {}, "relationships": {}, "extra": ["ab\tcd"]}',
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 48"),
        ('{"x":{"a\nb":1}}', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"),
        ('{"nodes":{"A\tB":[]},"relationships":{}}', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"),
        ('{"nodes":{"A":["p\n"]},"relationships":{}}', "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"),
        ('{"a\nb":1}', "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"),
        ('{"x":"\\u12"}', "invalid escape at line 1 column 11"),
        ('{"x":"\\u12', "EOF while parsing a string at line 1 column 10"),
        ('{"x":"\\', "EOF while parsing a string at line 1 column 7"),
        ('{"x":01}', "invalid number at line 1 column 7"),
        ('{"x":-}', "invalid number at line 1 column 7"),
        ('{"x":-', "invalid number at line 1 column 6"),
        ('{"x":1.}', "invalid number at line 1 column 8"),
        ('{"x":1e}', "invalid number at line 1 column 8"),
        ('{"x":[1,]}', "expected value at line 1 column 9"),
        ('{"x":{"a":1,}}', "key must be a string at line 1 column 13"),
        ('{"x":[1 2]}', "expected `,` or `]` at line 1 column 9"),
        ('{"x":{"a":1 "b":2}}', "expected `,` or `}` at line 1 column 13"),
        ('{"x":{"a" 1}}', "expected `:` at line 1 column 11"),
        ('{"x":{1:2}}', "key must be a string at line 1 column 7"),
        ('{"x":[', "EOF while parsing a list at line 1 column 6"),
        ('{"x":{', "EOF while parsing an object at line 1 column 6"),
        ('{"x":{"a"', "EOF while parsing an object at line 1 column 9"),
        ('{"x":@}', "expected value at line 1 column 6"),
        ('{"x":1', "EOF while parsing an object at line 1 column 6"),
        ('{"x" ', "EOF while parsing an object at line 1 column 5"),
        ('{1:2}', "key must be a string at line 1 column 2"),
    ],
)
def test_from_json_errors(text, message):
    with pytest.raises(ValueError) as info:
        Schema.from_json(text)
    assert info.type is ValueError
    assert str(info.value) == "Invalid Schema JSON: " + message


def test_from_json_argument_errors():
    with pytest.raises(TypeError) as info:
        Schema.from_json(b"{}")
    assert str(info.value) == "argument 'json_str': 'bytes' object cannot be cast as 'str'"
    with pytest.raises(UnicodeEncodeError):
        Schema.from_json('{"\ud800":1}')


def test_failed_calls_leave_the_instance_usable(movies):
    before = movies.to_dict()
    for bad in (lambda: movies.merge(1), lambda: movies.has_node_label(1), lambda: movies.node_properties()):
        with pytest.raises(TypeError):
            bad()
    assert movies.to_dict() == before


def test_bundled_example_schema_loads():
    from pathlib import Path

    path = Path(__file__).resolve().parents[2] / "examples" / "movies_schema.json"
    s = Schema.from_json(path.read_text(encoding="utf-8"))
    assert s.node_labels() == ["Genre", "Movie", "Person"]
    assert s.rel_endpoints("REVIEWED") == ("Person", "Movie")
