"""A schema as a Mermaid or Graphviz diagram."""

from __future__ import annotations

from _graphwarden import Schema

__all__ = ["schema_to_mermaid", "schema_to_dot"]


def _endpoint_pairs(schema: Schema, rel_type: str) -> list[tuple[str, str]]:
    pairs = getattr(schema, "rel_endpoint_pairs", None)
    if pairs is not None:
        return list(pairs(rel_type))
    single = schema.rel_endpoints(rel_type)
    return [] if single is None else [single]


def _labels(schema: Schema) -> list[str]:
    """Every label: the declared ones, then those met only as endpoints."""
    labels = list(schema.node_labels())
    seen = set(labels)
    for rel_type in schema.rel_types():
        for pair in _endpoint_pairs(schema, rel_type):
            for label in pair:
                if label not in seen:
                    seen.add(label)
                    labels.append(label)
    return labels


def _mermaid_text(text: str) -> str:
    # Inside a quoted Mermaid label, entity codes stand for the characters
    # that would end the label or be read as markup.
    for char, code in (("#", "#35;"), ('"', "#quot;"), ("<", "#lt;"), (">", "#gt;")):
        text = text.replace(char, code)
    return text


def schema_to_mermaid(schema: Schema) -> str:
    """A Mermaid flowchart: a box per label listing its properties, an
    arrow per endpoint pair of each relationship type, labelled with the
    type and its properties."""
    ids = {label: f"n{index}" for index, label in enumerate(_labels(schema))}
    lines = ["flowchart LR"]
    for label, node_id in ids.items():
        properties = schema.node_properties(label) if schema.has_node_label(label) else []
        body = "<b>" + _mermaid_text(label) + "</b>"
        if properties:
            body += "<br/>" + "<br/>".join(_mermaid_text(p) for p in properties)
        lines.append(f'    {node_id}["{body}"]')
    for rel_type in schema.rel_types():
        text = _mermaid_text(rel_type)
        properties = schema.rel_properties(rel_type)
        if properties:
            text += "<br/>" + ", ".join(_mermaid_text(p) for p in properties)
        for source, target in _endpoint_pairs(schema, rel_type):
            lines.append(f'    {ids[source]} -->|"{text}"| {ids[target]}')
    return "\n".join(lines) + "\n"


def _dot_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def schema_to_dot(schema: Schema) -> str:
    """A Graphviz digraph with the same content as the Mermaid form.

    Each line of a node's label is left-aligned (``\\l``)."""
    lines = [
        "digraph schema {",
        "    rankdir=LR;",
        '    node [shape=box, fontname="Helvetica"];',
        '    edge [fontname="Helvetica", fontsize=10];',
    ]
    for label in _labels(schema):
        properties = schema.node_properties(label) if schema.has_node_label(label) else []
        text = _dot_string(label)[1:-1] + "\\l"
        for name in properties:
            text += "  " + _dot_string(name)[1:-1] + "\\l"
        lines.append(f'    {_dot_string(label)} [label="{text}"];')
    for rel_type in schema.rel_types():
        text = rel_type
        properties = schema.rel_properties(rel_type)
        if properties:
            text += "\n" + ", ".join(properties)
        for source, target in _endpoint_pairs(schema, rel_type):
            lines.append(f"    {_dot_string(source)} -> {_dot_string(target)} [label={_dot_string(text)}];")
    lines.append("}")
    return "\n".join(lines) + "\n"
