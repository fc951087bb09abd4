// Building patterns and property maps.
#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "parser/builder/builder.h"
#include "parser/builder/support.h"

namespace graphwarden::parser::builder {

namespace {

// range_literal: "*" ~ integer_literal? ~ (".." ~ integer_literal?)?
// Read from the node's text with blanks and comments removed (comments may
// stand between the parts and must not change the bounds): "*" alone gives
// (absent, absent), "*3" gives (3, 3), "*2.." (2, absent), "*..5" (absent, 5).
// Bounds are read as decimal; anything unreadable is absent.
ast::Range range_of(NodeRef node) {
  std::string text = squeeze(node.text());
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == '*') rest.remove_prefix(1);
  ast::Range range;
  if (rest.empty()) return range;
  size_t dots = rest.find("..");
  if (dots == std::string_view::npos) {
    range.min = range_bound(rest);
    range.max = range.min;
    return range;
  }
  range.min = range_bound(rest.substr(0, dots));
  std::string_view after = rest.substr(dots + 2);
  range.max = range_bound(after.substr(0, after.find("..")));
  return range;
}

// label_or: label_and ~ ("|" ~ ":"? ~ label_and)*
// label_and: label_not ~ (("&" | ":") ~ label_not)*
// label_not: "!"* ~ label_atom
// label_atom: "%" | "(" ~ label_or ~ ")" | label_name
// A level with one operand is that operand; And and Or keep their operands
// flat. The grammar nests these only through parentheses and "!", which the
// parser's depth limit bounds.
ast::LabelExpr label_expr_of(NodeRef node) {
  ast::LabelExpr out;
  switch (node.rule()) {
    case Rule::label_expression: {
      auto inner = first_child(node);
      return inner ? label_expr_of(*inner) : out;
    }
    case Rule::label_predicate:  // read like label_or
    case Rule::label_or:
    case Rule::label_and: {
      out.op =
          node.rule() == Rule::label_and ? ast::LabelOp::Conjunction : ast::LabelOp::Disjunction;
      for (NodeRef child : node.children()) out.operands.push_back(label_expr_of(child));
      if (out.operands.size() == 1) return std::move(out.operands.front());
      return out;
    }
    case Rule::label_not: {
      auto atom = first_child(node);
      if (!atom) return out;
      out = label_expr_of(*atom);
      size_t bangs = squeeze(slice(node, node.start(), atom->start())).size();
      for (size_t i = 0; i < bangs; ++i) {
        ast::LabelExpr negated;
        negated.op = ast::LabelOp::Negation;
        negated.operands.push_back(std::move(out));
        out = std::move(negated);
      }
      return out;
    }
    case Rule::label_atom: {
      auto inner = first_child(node);
      if (!inner) {
        out.op = ast::LabelOp::Any;
        return out;
      }
      return label_expr_of(*inner);
    }
    default:  // label_name
      out.name.assign(node.text());
      return out;
  }
}

// Whether a label expression is one name or names joined by `op` only.
bool is_names_joined_by(const ast::LabelExpr& e, ast::LabelOp op) {
  if (e.op == ast::LabelOp::Name) return true;
  if (e.op != op) return false;
  return std::all_of(e.operands.begin(), e.operands.end(),
                     [](const ast::LabelExpr& o) { return o.op == ast::LabelOp::Name; });
}

// The names a conjunction requires: the expression itself when a name, the
// name operands when an And.
ast::Vec<std::string> required_names(const ast::LabelExpr& e) {
  ast::Vec<std::string> out;
  if (e.op == ast::LabelOp::Name) {
    out.push_back(e.name);
  } else if (e.op == ast::LabelOp::Conjunction) {
    for (const ast::LabelExpr& o : e.operands) {
      if (o.op == ast::LabelOp::Name) out.push_back(o.name);
    }
  }
  return out;
}

// path_quantifier: "+" | "*" | "{" ~ integer_literal? ~ "," ~ integer_literal? ~ "}"
//                | "{" ~ integer_literal ~ "}"
ast::Range quantifier_range(NodeRef node) {
  std::string text = squeeze(node.text());
  ast::Range range;
  if (text == "+") {
    range.min = 1;
    return range;
  }
  if (text == "*") {
    range.min = 0;
    return range;
  }
  std::string_view body(text);
  if (body.size() >= 2) body = body.substr(1, body.size() - 2);
  size_t comma = body.find(',');
  if (comma == std::string_view::npos) {
    range.min = range_bound(body);
    range.max = range.min;
    return range;
  }
  range.min = range_bound(body.substr(0, comma));
  if (!range.min) range.min = 0;
  range.max = range_bound(body.substr(comma + 1));
  return range;
}

}  // namespace

ast::LabelExpr Builder::build_label_expression(NodeRef node) { return label_expr_of(node); }

// pattern: pattern_part ~ ("," ~ pattern_part)*
Result<ast::Pattern> Builder::build_pattern(NodeRef node) {
  ast::Pattern out;
  GW_RETURN_IF_ERROR(build_pattern(node, out));
  return out;
}

Status Builder::build_pattern(NodeRef node, ast::Pattern& out) {
  out.reserve(count_children_of(node, Rule::pattern_part));
  for (NodeRef child : node.children()) {
    if (child.rule() != Rule::pattern_part) continue;
    GW_RETURN_IF_ERROR(build_pattern_part(child, out.emplace_back()));
  }
  return {};
}

// pattern_part: (variable ~ "=")? ~ pattern_element
// (Neo4j dialect: a path_selector may come before the element.)
Status Builder::build_pattern_part(NodeRef node, ast::PatternPart& out) {
  bool has_element = false;
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::pattern_element) {
      // A second element (which the grammar never gives) replaces the first.
      if (has_element) out.element = ast::PatternElement{};
      GW_RETURN_IF_ERROR(build_pattern_element(child, out.element));
      has_element = true;
    } else if (child.rule() == Rule::variable) {
      out.variable.emplace(child.text());
    } else if (child.rule() == Rule::path_selector) {
      out.selector = words_of(child.text());
    }
  }
  if (!has_element) return error("Pattern part missing element");
  out.span = span_of(node);
  return {};
}

// pattern_element: shortest_path_call | node_pattern ~ (relationship_pattern ~ node_pattern)*
Result<ast::PatternElement> Builder::build_pattern_element(NodeRef node) {
  ast::PatternElement out;
  GW_RETURN_IF_ERROR(build_pattern_element(node, out));
  return out;
}

Status Builder::build_pattern_element(NodeRef node, ast::PatternElement& out) {
  auto first = first_child(node);
  if (!first) return error("Pattern element missing node");
  // A shortestPath or allShortestPaths wrapper inside a pattern leaves no trace.
  if (first->rule() == Rule::shortest_path_call) {
    return element_from_children(*first, "shortestPath missing node", out);
  }
  return element_from_children(node, "Pattern element missing node", out);
}

Status Builder::element_from_children(NodeRef node, const char* missing_node,
                                      ast::PatternElement& out) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  auto children = node.children();
  if (children.empty()) return error(missing_node);
  auto it = children.begin();
  // Each relationship is built in the last step of the chain, before the
  // node that ends it; `open` tells whether that step still waits for it.
  bool open = false;
  auto next_step = [&out]() -> ast::RelationshipPattern& { return out.chain.emplace_back().first; };
  out.chain.reserve(node.child_count() / 2);
  if ((*it).rule() == Rule::quantified_path) {
    // Neo4j dialect: a path that begins with a quantified path pattern
    // begins with an empty node.
    GW_RETURN_IF_ERROR(build_quantified_path(*it, next_step()));
    open = true;
  } else {
    GW_RETURN_IF_ERROR(build_node_pattern(*it, out.start));
  }
  for (++it; it != children.end(); ++it) {
    NodeRef child = *it;
    if (child.rule() == Rule::quantified_path) {
      // Two quantified path patterns in a row: an empty node between them
      // (the open step already holds it).
      GW_RETURN_IF_ERROR(build_quantified_path(child, next_step()));
      open = true;
    } else if (child.rule() == Rule::relationship_pattern) {
      // A relationship after a relationship (which the grammar never gives)
      // replaces it.
      ast::RelationshipPattern& rel = open ? out.chain.back().first : next_step();
      if (open) rel = ast::RelationshipPattern{};
      GW_RETURN_IF_ERROR(build_relationship_pattern(child, rel));
      open = true;
    } else if (child.rule() == Rule::node_pattern) {
      if (open) {
        GW_RETURN_IF_ERROR(build_node_pattern(child, out.chain.back().second));
        open = false;
      } else {
        // A node after a node (which the grammar never gives) is built and
        // left out.
        ast::NodePattern dropped;
        GW_RETURN_IF_ERROR(build_node_pattern(child, dropped));
      }
    }
  }
  // A quantified path pattern at the end ends with an empty node (the step
  // already holds it).
  return {};
}

// quantified_path: "(" ~ pattern_element ~ where_clause? ~ ")" ~ path_quantifier
Status Builder::build_quantified_path(NodeRef node, ast::RelationshipPattern& out) {
  auto inner = first_child_of(node, Rule::pattern_element);
  auto quantifier = first_child_of(node, Rule::path_quantifier);
  if (!inner || !quantifier) return error("Quantified path missing pattern or quantifier");
  ast::QuantifiedPath& path = *out.quantified_path.emplace(
      ast::QuantifiedPath{ast::PatternElement{}, quantifier_range(*quantifier)});
  GW_RETURN_IF_ERROR(build_pattern_element(*inner, path.element));
  if (auto where = first_child_of(node, Rule::where_clause)) {
    GW_RETURN_IF_ERROR(build_where(*where, path.where_clause));
  }
  return {};
}

// node_pattern: "(" ~ variable? ~ node_labels? ~ properties? ~ ")"
// node_labels: ":" ~ label_name ~ (":" ~ label_name)*
Status Builder::build_node_pattern(NodeRef node, ast::NodePattern& out) {
  out.span = span_of(node);
  for (NodeRef child : node.children()) {
    switch (child.rule()) {
      case Rule::variable: out.variable.emplace(child.text()); break;
      case Rule::node_labels:
        names_and_spans(child, Rule::label_name, out.labels, out.label_spans);
        break;
      case Rule::label_expression: {
        // Neo4j dialect: names joined by ":" or "&" are plain labels.
        ast::LabelExpr labels = label_expr_of(child);
        out.labels = required_names(labels);
        // Every name as written, in order: the labels' spans when the names
        // are plain labels, the expression's names' spans otherwise.
        out.label_spans = colon_name_spans(child, Rule::label_name, /*nested=*/true);
        if (!is_names_joined_by(labels, ast::LabelOp::Conjunction)) {
          out.label_expression = std::move(labels);
        }
        break;
      }
      case Rule::properties: GW_RETURN_IF_ERROR(build_properties(child, out.properties)); break;
      default: break;
    }
  }
  return {};
}

// relationship_pattern: left_arrow? ~ ("-" ~ "[" ~ variable? ~ rel_types? ~ range_literal?
//   ~ properties? ~ "]" ~ "-" ~ right_arrow? | "--" ~ right_arrow?)
// rel_types: ":" ~ rel_type_name ~ ("|" ~ ":"? ~ rel_type_name)*
Status Builder::build_relationship_pattern(NodeRef node, ast::RelationshipPattern& out) {
  out.span = span_of(node);
  // The direction comes from the arrows at the ends of the text; with both
  // ("<-->") the pattern begins with "<" and counts as incoming.
  std::string_view text = node.text();
  // Neo4j dialect: a quantifier after the arrows is not part of them.
  if (auto quantifier = first_child_of(node, Rule::path_quantifier)) {
    text = slice(node, node.start(), quantifier->start());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
      text.remove_suffix(1);
    }
  }
  if (text.empty()) {
    out.direction = ast::Direction::Undirected;
  } else if (text.front() == '<') {
    out.direction = ast::Direction::Incoming;
  } else if (text.back() == '>') {
    out.direction = ast::Direction::Outgoing;
  } else {
    out.direction = ast::Direction::Undirected;
  }
  for (NodeRef child : node.children()) {
    switch (child.rule()) {
      case Rule::variable: out.variable.emplace(child.text()); break;
      case Rule::rel_types:
        names_and_spans(child, Rule::rel_type_name, out.rel_types, out.type_spans);
        break;
      case Rule::range_literal: out.range = range_of(child); break;
      case Rule::label_expression: {
        // Neo4j dialect: names joined by "|" are plain type alternatives.
        ast::LabelExpr types = label_expr_of(child);
        out.type_spans = colon_name_spans(child, Rule::rel_type_name, /*nested=*/true);
        if (is_names_joined_by(types, ast::LabelOp::Disjunction)) {
          if (types.op == ast::LabelOp::Name) {
            out.rel_types.push_back(std::move(types.name));
          } else {
            for (ast::LabelExpr& t : types.operands) out.rel_types.push_back(std::move(t.name));
          }
        } else {
          out.type_expression = std::move(types);
        }
        break;
      }
      case Rule::path_quantifier:
        out.range = quantifier_range(child);
        out.quantified = true;
        break;
      case Rule::properties: GW_RETURN_IF_ERROR(build_properties(child, out.properties)); break;
      default: break;
    }
  }
  return {};
}

// properties: map_literal | parameter
Result<ast::MapOrParam> Builder::build_properties(NodeRef node) {
  std::optional<ast::MapOrParam> out;
  GW_RETURN_IF_ERROR(build_properties(node, out));
  return std::move(*out);
}

Status Builder::build_properties(NodeRef node, std::optional<ast::MapOrParam>& out) {
  auto inner = first_child(node);
  if (!inner) return error("Empty properties");
  if (inner->rule() == Rule::map_literal) {
    return build_map_literal(*inner, std::get<ast::ExprMap>(out.emplace()));
  }
  if (inner->rule() == Rule::parameter) {
    out.emplace(ast::Param{std::string(without_dollars(inner->text()))});
    return {};
  }
  return error("Unknown properties type");
}

// map_literal: "{" ~ (property_key_value_pair ~ ("," ~ property_key_value_pair)*)? ~ "}"
// property_key_value_pair: property_key_name ~ ":" ~ expression
Result<ast::ExprMap> Builder::build_map_literal(NodeRef node) {
  ast::ExprMap out;
  GW_RETURN_IF_ERROR(build_map_literal(node, out));
  return out;
}

Status Builder::build_map_literal(NodeRef node, ast::ExprMap& out) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  const std::string_view source = node.tree().source;
  // A repeated key replaces the earlier value in place. Keys are found by a
  // scan of the keys written so far (through their spans in the text) while
  // the map is small, and through an index once it is large, so that no map
  // costs a quadratic search.
  constexpr size_t kScanned = 16;
  std::unordered_map<std::string_view, size_t> index;
  auto find = [&](std::string_view key) -> size_t {
    if (out.entries.size() <= kScanned) {
      for (size_t i = 0; i < out.key_spans.size(); ++i) {
        const ast::SourceSpan& span = out.key_spans[i];
        if (source.substr(span.begin, span.end - span.begin) == key) return i;
      }
      return out.entries.size();
    }
    if (index.empty()) {
      for (size_t i = 0; i < out.key_spans.size(); ++i) {
        const ast::SourceSpan& span = out.key_spans[i];
        index.emplace(source.substr(span.begin, span.end - span.begin), i);
      }
    }
    auto it = index.find(key);
    return it == index.end() ? out.entries.size() : it->second;
  };
  for (NodeRef pair : node.children()) {
    if (pair.rule() != Rule::property_key_value_pair) continue;
    auto key = nth_child(pair, 0);
    auto value_node = nth_child(pair, 1);
    if (!value_node) return error("Map missing value");
    const size_t at = find(key->text());
    if (at == out.entries.size()) {
      if (!index.empty()) index.emplace(key->text(), at);
      ast::Expr& value = out.entries
                             .emplace_back(std::piecewise_construct,
                                           std::forward_as_tuple(key->text()), std::tuple<>())
                             .second;
      out.key_spans.push_back(span_of(*key));
      GW_RETURN_IF_ERROR(build_expression(*value_node, value));
    } else {
      ast::Expr value;
      GW_RETURN_IF_ERROR(build_expression(*value_node, value));
      out.entries[at].second = std::move(value);
    }
  }
  return {};
}

}  // namespace graphwarden::parser::builder
