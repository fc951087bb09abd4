/*
 * Turns a schema into three kinds of text, each built by appending to one string, nodes first and
 * relationships after. Every renderer walks the sorted label and type lists and then asks the
 * schema for the sorted properties of each name, so hash order never reaches the output. The views
 * used on the way borrow from the schema, which must not change until the call returns.
 */
#include "schema/render.h"

#include <string_view>
#include <vector>

#include "util/utf8.h"

namespace graphwarden::schema {
namespace {

// Names are padded to this many code points in to_prompt.
constexpr size_t kNameWidth = 26;

// An empty list gives an empty string, so callers test for emptiness first when they want a
// placeholder or no separator.
std::string join(const std::vector<std::string_view>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += names[i];
  }
  return out;
}

// Counts code points rather than bytes, so a name with accented letters takes the same column as a
// plain ASCII one. A name of 26 code points or more gets no padding and is not cut, so callers add
// their own separator after it.
void append_padded(std::string& out, std::string_view name) {
  out += name;
  size_t width = util::code_point_count(name);
  if (width < kNameWidth) out.append(kNameWidth - width, ' ');
}

// " {a, b}" for a non-empty list, nothing for an empty one.
void append_braced(std::string& out, const std::vector<std::string_view>& props) {
  if (props.empty()) return;
  out += " {";
  out += join(props);
  out += '}';
}

// `lead`, then each endpoint pair as open + source + arrow + target + close,
// separated by ", ".
void append_pairs(std::string& out, const RelDef& rel, std::string_view lead, std::string_view open,
                  std::string_view arrow, std::string_view close) {
  // The lead is always followed by a pair, because pairs() returns at least (source, target).
  out += lead;
  bool first = true;
  for (const auto& [source, target] : rel.pairs()) {
    if (!first) out += ", ";
    first = false;
    out += open;
    out += source;
    out += arrow;
    out += target;
    out += close;
  }
}

}  // namespace

std::string to_prompt(const Schema& schema) {
  std::string out = "Graph Schema\n============\n\nNodes\n-----\n";
  for (std::string_view label : schema.node_labels()) {
    std::vector<std::string_view> props = schema.node_properties(label);
    out += "  :";
    // A label without properties is written unpadded, which keeps trailing spaces out of the line.
    // Relationship types are padded regardless, since a pair always follows.
    if (props.empty()) {
      out += label;
    } else {
      append_padded(out, label);
      out += "  ";
      out += join(props);
    }
    out += '\n';
  }
  out += "\nRelationships\n-------------\n";
  for (std::string_view type : schema.rel_types()) {
    // The pointer cannot be null here: `type` comes from rel_types(), which lists the keys of the
    // map that find_rel searches.
    const RelDef& rel = *schema.find_rel(type);
    out += "  :";
    append_padded(out, type);
    // Pairs A to B and C to D come out as "(A)-->(B), (C)-->(D)" on one line.
    append_pairs(out, rel, "  ", "(", ")-->(", ")");
    std::vector<std::string_view> props = schema.rel_properties(type);
    if (!props.empty()) {
      out += "   ";
      out += join(props);
    }
    out += '\n';
  }
  return out;
}

std::string to_markdown(const Schema& schema) {
  static constexpr std::string_view kNone = "\u2014";  // em dash
  std::string out = "### Nodes\n\n| Label | Properties |\n|---|---|\n";
  for (std::string_view label : schema.node_labels()) {
    std::vector<std::string_view> props = schema.node_properties(label);
    out += "| :";
    out += label;
    out += " | ";
    out += props.empty() ? std::string(kNone) : join(props);
    out += " |\n";
  }
  out += "\n### Relationships\n\n| Type | Source \u2192 Target | Properties |\n|---|---|---|\n";
  for (std::string_view type : schema.rel_types()) {
    const RelDef& rel = *schema.find_rel(type);
    std::vector<std::string_view> props = schema.rel_properties(type);
    out += "| :";
    out += type;
    // The lead closes the type cell and the colons sit in the opening and arrow texts, so all
    // pairs of a type share one cell.
    append_pairs(out, rel, " | ", ":", " \u2192 :", "");
    out += " | ";
    out += props.empty() ? std::string(kNone) : join(props);
    out += " |\n";
  }
  return out;
}

std::string to_cypher_context(const Schema& schema) {
  std::string out = "// Node labels and their properties\n";
  for (std::string_view label : schema.node_labels()) {
    std::vector<std::string_view> props = schema.node_properties(label);
    out += "(:";
    out += label;
    append_braced(out, props);
    out += ")\n";
  }
  out += "\n// Relationship types\n";
  for (std::string_view type : schema.rel_types()) {
    const RelDef& rel = *schema.find_rel(type);
    std::vector<std::string_view> props = schema.rel_properties(type);
    // One line per endpoint pair.
    for (const auto& [source, target] : rel.pairs()) {
      out += "(:";
      out += source;
      out += ")-[:";
      out += type;
      // RelDef keeps one property set for all its pairs, so each line repeats the full list, as in
      // "(:A)-[:T {p, q}]->(:B)".
      append_braced(out, props);
      out += "]->(:";
      out += target;
      out += ")\n";
    }
  }
  return out;
}

}  // namespace graphwarden::schema
