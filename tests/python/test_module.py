import _graphwarden


def test_module_docstring_is_empty():
    assert _graphwarden.__doc__ == ""
