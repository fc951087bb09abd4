"""Module contents and the conventions every class and function follows."""

import subprocess
import sys

import pytest

import _graphwarden
import graphwarden
from _graphwarden import Schema

# The package's public names but those written in Python: the module's
# table, in its order.
PYTHON_NAMES = {"extract_cypher", "ValidatorSpec"}
ALL_NAMES = [n for n in graphwarden.__all__ if n not in PYTHON_NAMES]
NOT_CONSTRUCTIBLE = ["ValidationResult", "ValidationDiagnostic", "QueryInfo"]
CLASSES = [n for n in ALL_NAMES if n != "parse_query"]


def public_names():
    return [n for n in vars(_graphwarden) if not n.startswith("__")]


def test_module_docstring_is_empty():
    assert _graphwarden.__doc__ == ""


def test_names_follow_registration_order():
    # only names of the module table, each once, in the table's order
    assert public_names() == ALL_NAMES


def test_python_names_load_on_first_use():
    # A process that only validates does not pay for the Python helpers'
    # imports; the names still resolve, to the same objects every time.
    probe = (
        "import sys, graphwarden\n"
        "print(sorted(m for m in sys.modules if m.startswith('graphwarden.')))\n"
        "from graphwarden.extract import extract_cypher\n"
        "assert graphwarden.extract_cypher is extract_cypher\n"
        "assert graphwarden.ValidatorSpec is graphwarden.ValidatorSpec\n"
        "assert set(graphwarden.__all__) <= set(dir(graphwarden))\n"
        "print(sorted(m for m in sys.modules if m.startswith('graphwarden.')))\n"
    )
    out = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, check=True)
    assert out.stdout.splitlines() == ["[]", "['graphwarden.extract', 'graphwarden.parallel']"]
    with pytest.raises(AttributeError, match="has no attribute 'missing'"):
        graphwarden.missing


def test_package_reexports_the_module():
    assert not PYTHON_NAMES & set(public_names())
    for name in public_names():
        assert getattr(graphwarden, name) is getattr(_graphwarden, name)


@pytest.mark.parametrize("name", CLASSES)
def test_classes_cannot_be_subclassed(name):
    cls = getattr(_graphwarden, name)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("name", NOT_CONSTRUCTIBLE)
def test_result_types_refuse_instantiation(name):
    cls = getattr(_graphwarden, name)
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        object.__new__(cls)


def test_schema_instances_have_no_dict_and_no_writable_attributes():
    s = Schema({}, {})
    assert not hasattr(s, "__dict__")
    with pytest.raises(AttributeError):
        s.extra = 1
    with pytest.raises(AttributeError):
        s.node_labels = None
    with pytest.raises(TypeError):
        object.__new__(Schema)
    # identity equality and hashing
    t = Schema({}, {})
    assert s != t and s == s and hash(s) != hash(t)


def test_each_module_object_has_its_own_types():
    made_before = _graphwarden.Schema({"A": ["x"]}, {})
    del sys.modules["_graphwarden"]
    try:
        import _graphwarden as again

        assert again is not _graphwarden
        assert again.Schema is not _graphwarden.Schema
        # Results are made with the types of the module that made the caller.
        schema = again.Schema.from_dict(made_before.to_dict())
        assert type(schema) is again.Schema
        assert type(again.parse_query("RETURN 1")) is again.QueryInfo
        result = again.Graphwarden(schema).validate("MATCH (n:A) RETURN n.y")
        assert type(result) is again.ValidationResult
        assert type(result.diagnostics[0]) is again.ValidationDiagnostic
        # A Schema of one module object is a Schema to the other.
        assert again.Graphwarden(made_before).validate("MATCH (n:A) RETURN n.x").is_valid
        assert type(again.Graphwarden(made_before).schema) is again.Schema
    finally:
        sys.modules["_graphwarden"] = _graphwarden


def test_text_signatures():
    assert Schema.__text_signature__ == "(nodes, relationships)"
    assert Schema.has_node_label.__text_signature__ == "($self, label)"
    assert Schema.from_json.__text_signature__ == "(json_str)"
    assert Schema.node_properties.__doc__ == "Return the list of properties declared for a node label."
    assert Schema.to_dict.__doc__ == (
        "Export the schema as a plain Python dict compatible with the Schema constructor."
    )
    assert Schema.to_json.__doc__.startswith("Serialise the schema to a JSON string.")
    assert not Schema.node_labels.__doc__


S = Schema({"A": []}, {})


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: S.has_node_label(), "Schema.has_node_label() missing 1 required positional argument: 'label'"),
        (lambda: S.has_node_label(label=5), "argument 'label': 'int' object cannot be cast as 'str'"),
        (lambda: S.has_node_label(None), "argument 'label': 'NoneType' object cannot be cast as 'str'"),
        (lambda: S.has_node_label("A", "B"), "Schema.has_node_label() takes 1 positional arguments but 2 were given"),
        (lambda: S.has_node_label(lbl="A"), "Schema.has_node_label() got an unexpected keyword argument 'lbl'"),
        (lambda: S.has_node_label("A", label="B"), "Schema.has_node_label() got multiple values for argument 'label'"),
        (lambda: S.rel_endpoints(rel_type=b"R"), "argument 'rel_type': 'bytes' object cannot be cast as 'str'"),
        (lambda: S.node_labels(1), "Schema.node_labels() takes 0 positional arguments but 1 was given"),
        (lambda: S.node_labels(1, 2), "Schema.node_labels() takes 0 positional arguments but 2 were given"),
        (lambda: S.to_json(indent=2), "Schema.to_json() got an unexpected keyword argument 'indent'"),
        (lambda: Schema(), "Schema.__new__() missing 2 required positional arguments: 'nodes' and 'relationships'"),
        (lambda: Schema(relationships={}), "Schema.__new__() missing 1 required positional argument: 'nodes'"),
        (lambda: Schema({}, {}, {}), "Schema.__new__() takes 2 positional arguments but 3 were given"),
        (lambda: Schema({}, nodes={}), "Schema.__new__() got multiple values for argument 'nodes'"),
        (lambda: Schema({}, {}, x=1), "Schema.__new__() got an unexpected keyword argument 'x'"),
        (lambda: Schema.from_json(), "Schema.from_json() missing 1 required positional argument: 'json_str'"),
        (lambda: Schema.from_dict({}, {}), "Schema.from_dict() takes 1 positional arguments but 2 were given"),
        (lambda: S.merge(other=None), "argument 'other': 'NoneType' object cannot be cast as 'Schema'"),
    ],
)
def test_argument_binding_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert info.type is TypeError
    assert str(info.value) == message


def test_cast_error_names_the_qualified_type():
    class Outer:
        class Inner:
            pass

    with pytest.raises(TypeError) as info:
        S.has_node_label(Outer.Inner())
    assert str(info.value) == (
        "argument 'label': 'test_cast_error_names_the_qualified_type.<locals>.Outer.Inner' "
        "object cannot be cast as 'str'"
    )


def test_str_subclasses_are_accepted():
    class Name(str):
        pass

    assert S.has_node_label(Name("A")) is True


@pytest.mark.parametrize(
    "call",
    [
        lambda: S.has_node_label("\ud800"),
        lambda: S.node_properties(label="x\udfff"),
        lambda: Schema.from_json("\udc00"),
        lambda: Schema({"\ud800": []}, {}),
    ],
)
def test_lone_surrogates_raise_and_never_crash(call):
    with pytest.raises(UnicodeEncodeError):
        call()
    assert S.node_labels() == ["A"]
