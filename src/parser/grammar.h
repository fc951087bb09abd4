// The Cypher grammars: the kind of every rule, and the entries that run a
// dialect's grammar from `cypher` (declared in parser/syntax_failure.h as
// run_cypher and run_neo4j).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "parser/engine.h"
#include "parser/rule.h"

namespace graphwarden::parser::grammar {

using peg::RuleKind;

struct RuleKindEntry {
  Rule rule;
  RuleKind kind;
};

// The kind of every rule, in rule order.
// clang-format off
inline constexpr std::array<RuleKindEntry, kRuleCount> kRuleKinds{{
    {Rule::EOI, RuleKind::Normal},
    {Rule::WHITESPACE, RuleKind::Silent},
    {Rule::COMMENT, RuleKind::Silent},
    {Rule::cypher, RuleKind::Normal},
    {Rule::statement, RuleKind::Normal},
    {Rule::regular_query, RuleKind::Normal},
    {Rule::union_clause, RuleKind::Normal},
    {Rule::single_query, RuleKind::Normal},
    {Rule::single_part_query, RuleKind::Normal},
    {Rule::multi_part_query, RuleKind::Normal},
    {Rule::reading_clause, RuleKind::Normal},
    {Rule::call_subquery, RuleKind::Normal},
    {Rule::match_clause, RuleKind::Normal},
    {Rule::unwind_clause, RuleKind::Normal},
    {Rule::in_query_call, RuleKind::Normal},
    {Rule::standalone_call, RuleKind::Normal},
    {Rule::explicit_procedure_invocation, RuleKind::Normal},
    {Rule::procedure_name, RuleKind::Atomic},
    {Rule::yield_items, RuleKind::Normal},
    {Rule::yield_item, RuleKind::Normal},
    {Rule::procedure_result_field, RuleKind::Atomic},
    {Rule::updating_clause, RuleKind::Normal},
    {Rule::foreach_clause, RuleKind::Normal},
    {Rule::create_clause, RuleKind::Normal},
    {Rule::merge_clause, RuleKind::Normal},
    {Rule::on_match_or_create, RuleKind::Normal},
    {Rule::set_clause, RuleKind::Normal},
    {Rule::set_item, RuleKind::Normal},
    {Rule::remove_clause, RuleKind::Normal},
    {Rule::remove_item, RuleKind::Normal},
    {Rule::delete_clause, RuleKind::Normal},
    {Rule::with_clause, RuleKind::Normal},
    {Rule::return_clause, RuleKind::Normal},
    {Rule::return_body, RuleKind::Normal},
    {Rule::return_items, RuleKind::Normal},
    {Rule::return_item, RuleKind::Normal},
    {Rule::order_clause, RuleKind::Normal},
    {Rule::sort_item, RuleKind::Normal},
    {Rule::skip_clause, RuleKind::Normal},
    {Rule::limit_clause, RuleKind::Normal},
    {Rule::where_clause, RuleKind::Normal},
    {Rule::pattern, RuleKind::Normal},
    {Rule::pattern_part, RuleKind::Normal},
    {Rule::pattern_element, RuleKind::Normal},
    {Rule::node_pattern, RuleKind::Normal},
    {Rule::node_labels, RuleKind::Normal},
    {Rule::label_name, RuleKind::Atomic},
    {Rule::relationship_pattern, RuleKind::Normal},
    {Rule::left_arrow, RuleKind::Normal},
    {Rule::right_arrow, RuleKind::Normal},
    {Rule::rel_types, RuleKind::Normal},
    {Rule::rel_type_name, RuleKind::Atomic},
    {Rule::range_literal, RuleKind::Normal},
    {Rule::properties, RuleKind::Normal},
    {Rule::expression, RuleKind::Normal},
    {Rule::or_kw, RuleKind::Atomic},
    {Rule::xor_kw, RuleKind::Atomic},
    {Rule::and_kw, RuleKind::Atomic},
    {Rule::not_kw, RuleKind::Atomic},
    {Rule::or_expr, RuleKind::Normal},
    {Rule::xor_expr, RuleKind::Normal},
    {Rule::and_expr, RuleKind::Normal},
    {Rule::not_expr, RuleKind::Normal},
    {Rule::comparison_expr, RuleKind::Normal},
    {Rule::comparison_op, RuleKind::Normal},
    {Rule::add_sub_expr, RuleKind::Normal},
    {Rule::mul_div_expr, RuleKind::Normal},
    {Rule::mod_expr, RuleKind::Normal},
    {Rule::power_expr, RuleKind::Normal},
    {Rule::unary_expr, RuleKind::Normal},
    {Rule::postfix_expr, RuleKind::Normal},
    {Rule::null_check_op, RuleKind::Atomic},
    {Rule::postfix_op, RuleKind::Normal},
    {Rule::property_lookup, RuleKind::Normal},
    {Rule::subscript_op, RuleKind::Normal},
    {Rule::list_slice_op, RuleKind::Normal},
    {Rule::atom, RuleKind::Normal},
    {Rule::parenthesized_expr, RuleKind::Normal},
    {Rule::count_star, RuleKind::Normal},
    {Rule::function_invocation, RuleKind::Normal},
    {Rule::function_name, RuleKind::Atomic},
    {Rule::namespace_, RuleKind::Atomic},
    {Rule::reduce_expression, RuleKind::Normal},
    {Rule::shortest_path_call, RuleKind::Normal},
    {Rule::case_expression, RuleKind::Normal},
    {Rule::list_comprehension, RuleKind::Normal},
    {Rule::filter_expression, RuleKind::Normal},
    {Rule::id_in_coll, RuleKind::Normal},
    {Rule::quantifier_expression, RuleKind::Normal},
    {Rule::exists_subquery, RuleKind::Normal},
    {Rule::pattern_comprehension, RuleKind::Normal},
    {Rule::count_subquery, RuleKind::Normal},
    {Rule::collect_subquery, RuleKind::Normal},
    {Rule::literal, RuleKind::Normal},
    {Rule::integer_literal, RuleKind::Atomic},
    {Rule::float_literal, RuleKind::Atomic},
    {Rule::string_literal, RuleKind::Atomic},
    {Rule::boolean_literal, RuleKind::Normal},
    {Rule::null_literal, RuleKind::Normal},
    {Rule::list_literal, RuleKind::Normal},
    {Rule::map_literal, RuleKind::Normal},
    {Rule::property_key_value_pair, RuleKind::Normal},
    {Rule::property_key_name, RuleKind::Atomic},
    {Rule::property_expression, RuleKind::Normal},
    {Rule::parameter, RuleKind::Atomic},
    {Rule::variable, RuleKind::Atomic},
    {Rule::identifier, RuleKind::Atomic},
    {Rule::backtick_identifier, RuleKind::Atomic},
    {Rule::keyword, RuleKind::Normal},
    {Rule::query_prefix, RuleKind::Normal},
    {Rule::call_scope, RuleKind::Normal},
    {Rule::in_transactions, RuleKind::Normal},
    {Rule::load_csv_clause, RuleKind::Normal},
    {Rule::path_selector, RuleKind::Normal},
    {Rule::path_quantifier, RuleKind::Normal},
    {Rule::label_expression, RuleKind::Normal},
    {Rule::label_or, RuleKind::Normal},
    {Rule::label_and, RuleKind::Normal},
    {Rule::label_not, RuleKind::Normal},
    {Rule::label_atom, RuleKind::Normal},
    {Rule::label_predicate, RuleKind::Normal},
    {Rule::type_predicate, RuleKind::Normal},
    {Rule::type_name, RuleKind::Normal},
    {Rule::pattern_predicate, RuleKind::Normal},
    {Rule::map_projection, RuleKind::Normal},
    {Rule::map_projection_item, RuleKind::Normal},
    {Rule::symbolic_name, RuleKind::Atomic},
    {Rule::reserved_word, RuleKind::Normal},
    {Rule::quantified_path, RuleKind::Normal},
}};
// clang-format on

constexpr bool kinds_in_rule_order() {
  for (size_t i = 0; i < kRuleKinds.size(); ++i) {
    if (static_cast<size_t>(kRuleKinds[i].rule) != i) return false;
  }
  return true;
}
static_assert(kinds_in_rule_order(), "kRuleKinds lists every rule once, in rule order");

constexpr RuleKind rule_kind(Rule r) { return kRuleKinds[static_cast<size_t>(r)].kind; }

// The rules whose outcomes the memo keeps: those that backtracking enters
// again at a position already tried. A single query is tried as a
// multi-part query first, so its leading clauses are parsed twice; a list
// comprehension "[x IN list ...]" is tried as a list literal first, which
// parses "list" as the right side of "x IN list"; a subscript "[e]" is tried
// before a slice "[e..]". Each re-entry doubles the work per level of
// nesting unless the outcome is kept.
inline constexpr std::array<Rule, 4> kMemoisedRules{Rule::reading_clause, Rule::updating_clause,
                                                    Rule::expression, Rule::add_sub_expr};

// Among them, the rules that ordinary texts enter again: a query's clauses,
// tried first as a multi-part query's.
constexpr bool rule_reentered_often(Rule r) {
  return r == Rule::reading_clause || r == Rule::updating_clause;
}

// The levels of the expression precedence chain: a level that found no
// operator keeps no node (see peg::rule), so an operand is not wrapped in
// one node per level. `expression` itself and `atom` keep theirs.
constexpr bool rule_pass_through(Rule r) {
  switch (r) {
    case Rule::or_expr:
    case Rule::xor_expr:
    case Rule::and_expr:
    case Rule::not_expr:
    case Rule::comparison_expr:
    case Rule::add_sub_expr:
    case Rule::mul_div_expr:
    case Rule::mod_expr:
    case Rule::power_expr:
    case Rule::unary_expr:
    case Rule::postfix_expr: return true;
    default: return false;
  }
}

constexpr bool rule_memoised(Rule r) {
  for (Rule m : kMemoisedRules) {
    if (m == r) return true;
  }
  return false;
}

// keyword: (^"ALL" | ^"AND" | ... | ^"YIELD") WB, the reserved words tried in
// this order. The first word that matches is taken, then the word boundary
// must follow; the choice is not tried again.
// clang-format off
using keyword_words = peg::iwords<
    "ALL", "AND", "ANY", "AS", "ASC", "ASCENDING", "BY", "CALL", "CASE", "CONTAINS",
    "COUNT", "CREATE", "DELETE", "DESC", "DESCENDING", "DETACH", "DISTINCT", "DO", "DROP",
    "ELSE", "END", "ENDS", "EXISTS", "FALSE", "FOREACH", "FOR", "FROM", "IN", "IS",
    "LIMIT", "MATCH", "MERGE", "NEW", "NONE", "NOT", "NULL", "ON", "OPTIONAL", "OR",
    "ORDER", "REDUCE", "REMOVE", "RETURN", "SET", "SINGLE", "SKIP", "STARTS", "THEN",
    "TRUE", "UNION", "UNWIND", "WHEN", "WHERE", "WITH", "XOR", "YIELD">;
// clang-format on

namespace detail {

constexpr bool iprefix(std::string_view prefix, std::string_view word) {
  if (prefix.size() > word.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if ((prefix[i] | 0x20) != (word[i] | 0x20)) return false;
  }
  return true;
}

// Whether the keyword rule matches the word itself: no earlier word is its
// prefix (that one would be taken and fail the word boundary).
constexpr bool refused_bare(size_t index) {
  for (size_t k = 0; k < index; ++k) {
    if (iprefix(keyword_words::kWords[k], keyword_words::kWords[index])) return false;
  }
  return true;
}

constexpr size_t refused_count() {
  size_t n = 0;
  for (size_t i = 0; i < keyword_words::kWords.size(); ++i) n += refused_bare(i);
  return n;
}

}  // namespace detail

// The reserved words refused as bare names (identifiers), in the keyword
// rule's order. ASC, ASCENDING, DESCENDING, ENDS and ORDER are tried but
// never refused: a shorter word that is their prefix is taken first.
inline constexpr auto kReservedWords = [] {
  std::array<std::string_view, detail::refused_count()> out{};
  size_t n = 0;
  for (size_t i = 0; i < keyword_words::kWords.size(); ++i) {
    if (detail::refused_bare(i)) out[n++] = keyword_words::kWords[i];
  }
  return out;
}();
static_assert(kReservedWords.size() == 51);

// run_cypher and run_neo4j with explicit limits, reporting what the run
// cost (on the calling thread's stack).
std::variant<ParseTree, SyntaxFailure> run_cypher(std::string_view text, const peg::Limits& limits,
                                                  peg::RunStats* stats);
std::variant<ParseTree, SyntaxFailure> run_neo4j(std::string_view text, const peg::Limits& limits,
                                                 peg::RunStats* stats);

}  // namespace graphwarden::parser::grammar
