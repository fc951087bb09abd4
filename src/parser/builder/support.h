// Small helpers shared by the builder's files: child lookup on parse nodes,
// reading keywords and operators that the grammar matched as literals (they
// have no nodes of their own), and the literal conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "parser/ast.h"
#include "parser/parse_tree.h"
#include "parser/rule.h"
#include "util/result.h"

namespace graphwarden::parser::builder {

// Evaluates `expr` (a Result); on error returns the error from the enclosing
// function, otherwise moves the value into `lhs`.
#define GW_ASSIGN_OR_RETURN(lhs, expr)                                 \
  do {                                                                 \
    auto gw_result_ = (expr);                                          \
    if (!gw_result_.has_value()) return std::move(gw_result_).error(); \
    lhs = std::move(gw_result_).value();                               \
  } while (0)

// Evaluates `expr` (a Status); on error returns the error from the
// enclosing function.
#define GW_RETURN_IF_ERROR(expr)                                \
  do {                                                          \
    Status gw_status_ = (expr);                                 \
    if (!gw_status_.ok()) return std::move(gw_status_).error(); \
  } while (0)

inline CypherError error(std::string_view message) {
  return CypherError::parse(std::string(message));
}
inline CypherError error(std::string_view message, Rule rule) {
  std::string text(message);
  text += rule_name(rule);
  return CypherError::parse(std::move(text));
}

inline std::optional<NodeRef> first_child(NodeRef node) {
  if (!node.has_children()) return std::nullopt;
  return NodeRef(&node.tree(), node.index() + 1);
}

inline std::optional<NodeRef> first_child_of(NodeRef node, Rule rule) {
  for (NodeRef child : node.children()) {
    if (child.rule() == rule) return child;
  }
  return std::nullopt;
}

// The child at position `n` (0-based) whatever its rule.
inline std::optional<NodeRef> nth_child(NodeRef node, size_t n) {
  for (NodeRef child : node.children()) {
    if (n == 0) return child;
    --n;
  }
  return std::nullopt;
}

inline size_t count_children_of(NodeRef node, Rule rule) {
  size_t n = 0;
  for (NodeRef child : node.children()) n += child.rule() == rule;
  return n;
}
// Whether `node` has exactly one child.
inline bool has_one_child(NodeRef node) {
  const std::vector<ParseNode>& nodes = node.tree().nodes;
  const uint32_t i = node.index();
  return nodes[i].subtree_end > i + 1 && nodes[i + 1].subtree_end == nodes[i].subtree_end;
}

// The query text between two byte offsets.
std::string_view slice(NodeRef node, uint32_t from, uint32_t to);

// The span of a node's text.
inline ast::SourceSpan span_of(NodeRef node) { return ast::SourceSpan{node.start(), node.end()}; }

// The spans of the names of a label or type list (children of rule `rule`),
// each from the colon written before it to the end of the name. A name
// written without a colon (a type after "|") spans only the name.
// With `nested`, the names are `list`'s descendants of kind `rule` in the
// order written (a label expression's names), else its children.
ast::Vec<ast::SourceSpan> colon_name_spans(NodeRef list, Rule rule, bool nested = false);
// The names of the children of rule `rule` of `list`, as written, and their
// spans as colon_name_spans gives them, in place of `names` and `spans`.
void names_and_spans(NodeRef list, Rule rule, ast::Vec<std::string>& names,
                     ast::Vec<ast::SourceSpan>& spans);

// `text` with blanks and comments removed and ASCII letters upper-cased: what
// is left of the literals the grammar matched between two children. Only
// keywords, punctuation, blanks and comments ever stand in such a stretch,
// so "RETURN /* x */ DISTINCT" and "RETURNDISTINCT" both give "RETURNDISTINCT".
std::string squeeze(std::string_view text);
// A parameter's name: `text` without the "$" signs it starts with.
std::string_view without_dollars(std::string_view text);
// Whether squeeze(text) begins (ends) with `word`, an upper-case text
// without blanks; the same answer without building the squeezed text.
bool squeezed_starts_with(std::string_view text, std::string_view word);
bool squeezed_ends_with(std::string_view text, std::string_view word);
// `text` upper-cased with each run of blanks and comments made one blank and
// none at the ends: "shortest /* k */ 2" gives "SHORTEST 2".
std::string words_of(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
// `text` begins with `prefix` when ASCII letters are compared without case.
bool starts_with_nocase(std::string_view text, std::string_view prefix);
std::string ascii_upper(std::string_view text);

// Literal conversions; none of them fails.
// Decimal, "0x"/"0X" hexadecimal or "0o" octal; 0 when out of the signed
// 64-bit range or without digits.
int64_t integer_value(std::string_view text);
// A decimal float; beyond the double range it is infinity (or 0 for values
// too small), unreadable text gives 0.
double float_value(std::string_view text);
// A range bound: decimal, signed 64-bit, an optional leading sign; anything
// else (empty, other characters, out of range) is absent.
std::optional<int64_t> range_bound(std::string_view text);

}  // namespace graphwarden::parser::builder
