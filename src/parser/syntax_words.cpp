// What Cypher expected, in Cypher's own words.
#include "parser/syntax_words.h"

#include <algorithm>
#include <utility>

#include "parser/limits.h"

namespace graphwarden::parser {

namespace {

// Shared by the rules that can begin with any clause, so a failure that expects several of them at
// once still names each keyword once, because add_item drops the repeats. The ", " between
// keywords is what rule_words splits on; a blank alone does not split, so OPTIONAL MATCH and
// DETACH DELETE each stay one item.
constexpr std::string_view kClauses =
    "MATCH, OPTIONAL MATCH, UNWIND, LOAD CSV, CALL, CREATE, MERGE, FOREACH, SET, REMOVE, DELETE, "
    "DETACH DELETE, WITH, RETURN";
// Used both as the wording of EOI in the table and as the text group_of compares with, so the
// phrase can be reworded here without losing its place at the end of a message.
constexpr std::string_view kEnd = "the end of the query";

}  // namespace

// The same table stands in docs/syntax-errors.md.
// clang-format off
constexpr std::array<RuleWords, kRuleCount> kRuleWords{{
    {Rule::EOI, kEnd},
    {Rule::WHITESPACE, "a blank"},
    {Rule::COMMENT, "a comment"},
    {Rule::cypher, "EXPLAIN, PROFILE, CYPHER, MATCH, OPTIONAL MATCH, UNWIND, LOAD CSV, CALL, CREATE, "
                   "MERGE, FOREACH, SET, REMOVE, DELETE, DETACH DELETE, WITH, RETURN"},
    {Rule::statement, kClauses},
    {Rule::regular_query, kClauses},
    {Rule::union_clause, "UNION"},
    {Rule::single_query, kClauses},
    {Rule::single_part_query, kClauses},
    {Rule::multi_part_query, kClauses},
    {Rule::reading_clause, "MATCH, OPTIONAL MATCH, UNWIND, LOAD CSV, CALL"},
    {Rule::call_subquery, "CALL"},
    {Rule::match_clause, "MATCH, OPTIONAL MATCH"},
    {Rule::unwind_clause, "UNWIND"},
    {Rule::in_query_call, "CALL"},
    {Rule::standalone_call, "CALL"},
    {Rule::explicit_procedure_invocation, "a procedure name"},
    {Rule::procedure_name, "a procedure name"},
    {Rule::yield_items, "a result field"},
    {Rule::yield_item, "a result field"},
    {Rule::procedure_result_field, "a result field"},
    {Rule::updating_clause, "CREATE, MERGE, FOREACH, SET, REMOVE, DELETE, DETACH DELETE"},
    {Rule::foreach_clause, "FOREACH"},
    {Rule::create_clause, "CREATE"},
    {Rule::merge_clause, "MERGE"},
    {Rule::on_match_or_create, "ON MATCH, ON CREATE"},
    {Rule::set_clause, "SET"},
    {Rule::set_item, "a property or variable to set"},
    {Rule::remove_clause, "REMOVE"},
    {Rule::remove_item, "a property or label to remove"},
    {Rule::delete_clause, "DELETE, DETACH DELETE"},
    {Rule::with_clause, "WITH"},
    {Rule::return_clause, "RETURN"},
    {Rule::return_body, "\"*\", an expression"},
    {Rule::return_items, "\"*\", an expression"},
    {Rule::return_item, "an expression"},
    {Rule::order_clause, "ORDER BY"},
    {Rule::sort_item, "an expression"},
    {Rule::skip_clause, "SKIP"},
    {Rule::limit_clause, "LIMIT"},
    {Rule::where_clause, "WHERE"},
    {Rule::pattern, "a pattern"},
    {Rule::pattern_part, "a pattern"},
    {Rule::pattern_element, "a pattern"},
    {Rule::node_pattern, "\"(\""},
    {Rule::node_labels, "\":\""},
    {Rule::label_name, "a label name"},
    {Rule::relationship_pattern, "a relationship pattern"},
    {Rule::left_arrow, "\"<\""},
    {Rule::right_arrow, "\">\""},
    {Rule::rel_types, "\":\""},
    {Rule::rel_type_name, "a relationship type"},
    {Rule::range_literal, "\"*\""},
    {Rule::properties, "\"{\", a parameter"},
    {Rule::expression, "an expression"},
    {Rule::or_kw, "OR"},
    {Rule::xor_kw, "XOR"},
    {Rule::and_kw, "AND"},
    {Rule::not_kw, "NOT"},
    {Rule::or_expr, "an expression"},
    {Rule::xor_expr, "an expression"},
    {Rule::and_expr, "an expression"},
    {Rule::not_expr, "an expression"},
    {Rule::comparison_expr, "an expression"},
    {Rule::comparison_op, "a comparison operator"},
    {Rule::add_sub_expr, "an expression"},
    {Rule::mul_div_expr, "an expression"},
    {Rule::mod_expr, "an expression"},
    {Rule::power_expr, "an expression"},
    {Rule::unary_expr, "an expression"},
    {Rule::postfix_expr, "an expression"},
    {Rule::null_check_op, "IS NULL, IS NOT NULL"},
    {Rule::postfix_op, "\".\", \":\", \"::\", \"[\", IS"},
    {Rule::property_lookup, "\".\""},
    {Rule::subscript_op, "\"[\""},
    {Rule::list_slice_op, "\"[\""},
    {Rule::atom, "an expression"},
    {Rule::parenthesized_expr, "\"(\""},
    {Rule::count_star, "COUNT(*)"},
    {Rule::function_invocation, "a function call"},
    {Rule::function_name, "a function name"},
    {Rule::namespace_, "a namespace"},
    {Rule::reduce_expression, "REDUCE"},
    {Rule::shortest_path_call, "shortestPath, allShortestPaths"},
    {Rule::case_expression, "CASE"},
    {Rule::list_comprehension, "\"[\""},
    {Rule::filter_expression, "a variable"},
    {Rule::id_in_coll, "a variable"},
    {Rule::quantifier_expression, "ALL, ANY, NONE, SINGLE"},
    {Rule::exists_subquery, "EXISTS"},
    {Rule::pattern_comprehension, "\"[\""},
    {Rule::count_subquery, "COUNT"},
    {Rule::collect_subquery, "COLLECT"},
    {Rule::literal, "a literal"},
    {Rule::integer_literal, "an integer"},
    {Rule::float_literal, "a float"},
    {Rule::string_literal, "a string"},
    {Rule::boolean_literal, "TRUE, FALSE"},
    {Rule::null_literal, "NULL"},
    {Rule::list_literal, "\"[\""},
    {Rule::map_literal, "\"{\""},
    {Rule::property_key_value_pair, "a property key"},
    {Rule::property_key_name, "a property key"},
    {Rule::property_expression, "a property"},
    {Rule::parameter, "a parameter"},
    {Rule::variable, "a variable"},
    {Rule::identifier, "a name"},
    {Rule::backtick_identifier, "a quoted name"},
    {Rule::keyword, "a keyword"},
    {Rule::query_prefix, "EXPLAIN, PROFILE, CYPHER"},
    {Rule::call_scope, "\"(\""},
    {Rule::in_transactions, "IN TRANSACTIONS"},
    {Rule::load_csv_clause, "LOAD CSV"},
    {Rule::path_selector, "a path selector"},
    {Rule::path_quantifier, "\"+\", \"*\", \"{\""},
    {Rule::label_expression, "\":\""},
    {Rule::label_or, "a label expression"},
    {Rule::label_and, "a label expression"},
    {Rule::label_not, "a label expression"},
    {Rule::label_atom, "a label expression"},
    {Rule::label_predicate, "\":\""},
    {Rule::type_predicate, "\"::\", IS"},
    {Rule::type_name, "a type"},
    {Rule::pattern_predicate, "a pattern"},
    {Rule::map_projection, "a map projection"},
    {Rule::map_projection_item, "a map projection item"},
    {Rule::symbolic_name, "a name"},
    {Rule::reserved_word, "a reserved word"},
    {Rule::quantified_path, "\"(\""},
}};
// clang-format on

namespace {

// Holds when entry i belongs to the rule with value i and has some wording. rule_words relies on
// the first part, since it indexes the table by the rule's value without looking at the `rule`
// field, and group_of relies on the second, since it reads the first character of an item. A row
// left out at the end would be filled with rule 0 and empty words, which fails here too.
constexpr bool words_in_rule_order() {
  for (size_t i = 0; i < kRuleWords.size(); ++i) {
    if (static_cast<size_t>(kRuleWords[i].rule) != i || kRuleWords[i].words.empty()) return false;
  }
  return true;
}
// Checked while compiling, so a rule added, moved or removed in rules.def without the same change
// to the table stops the build instead of giving failures another rule's words.
static_assert(words_in_rule_order(), "kRuleWords words every rule once, in rule order");

// The group an item sorts in: tokens in quotes, keywords, phrases, the end.
int group_of(std::string_view item) {
  // Tested first because this phrase starts with neither a quote nor "a " or "an ", and would
  // otherwise be sorted among the keywords.
  if (item == kEnd) return 3;
  // `item` must not be empty, as front() needs a character. The single quote is there for the one
  // item literal_words writes that way, the double quote character itself.
  if (item.front() == '"' || item.front() == '\'') return 0;
  // The blank after the article matters: allShortestPaths also begins with a lowercase "a" but has
  // to stay in the keyword group.
  if (item.starts_with("a ") || item.starts_with("an ")) return 2;
  return 1;
}

// "a", "a or b", "a, b, or c".
std::string enumerate(const std::vector<std::string>& items) {
  // With three items, i = 1 adds ", " and i = 2 adds ", or "; with two, i = 1 adds " or " without
  // a comma. An empty list gives an empty string, so callers test for that before they write
  // "expected" or "unexpected".
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += items.size() == 2 ? " or " : (i + 1 == items.size() ? ", or " : ", ");
    out += items[i];
  }
  return out;
}

// Keeps the first of equal items. The comparison is exact, so two spellings of a word that differ
// in case remain two items. The search is linear, which suits the short lists a failure yields.
void add_item(std::vector<std::string>& items, std::string item) {
  if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(std::move(item));
}

// Takes the list by value, so callers can move theirs in and get the same storage back in order.
std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
    const int ga = group_of(a);
    const int gb = group_of(b);
    // The group decides first, and plain byte order within it, which puts uppercase words before
    // lowercase ones. For example, "an expression" (group 2), WHERE (1), the end of the query (3)
    // and a quoted "(" (0) come out as "(", WHERE, an expression, the end of the query.
    return ga != gb ? ga < gb : a < b;
  });
  return items;
}

}  // namespace

// The returned views point into the table's string literals, so they stay valid for the whole run.
// For on_match_or_create the first ", " is found at 8, which gives ON MATCH; dropping 10
// characters leaves ON CREATE as the last item. No single item may therefore contain ", " itself.
std::vector<std::string_view> rule_words(Rule r) {
  std::vector<std::string_view> out;
  std::string_view rest = kRuleWords[static_cast<size_t>(r)].words;
  for (;;) {
    const size_t comma = rest.find(", ");
    // Done before the test for npos because substr(0, npos) is the whole remainder: the last item
    // is stored too, and a rule with a single item yields exactly that one.
    out.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    rest.remove_prefix(comma + 2);
  }
}

std::string literal_words(std::string_view literal) {
  // Only ASCII letters make a word, so a digit, blank or underscore anywhere puts the literal in
  // quotes. The test for empty is needed because all_of is true for an empty range.
  const bool word = !literal.empty() && std::all_of(literal.begin(), literal.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (word) return std::string(literal);
  // Double quotes around a double quote would read as three in a row, so this literal alone gets
  // single quotes.
  if (literal == "\"") return "'\"'";
  return "\"" + std::string(literal) + "\"";
}

// Gathers the items without repeats, then sorts and words them. For expected rules return_item and
// EOI with the literal "," the message is: expected ",", an expression, or the end of the query.
std::string cypher_expectation(const std::vector<Rule>& expected,
                               const std::vector<Rule>& unexpected,
                               const std::vector<std::string_view>& literals) {
  std::vector<std::string> wanted;
  for (Rule r : expected) {
    for (std::string_view w : rule_words(r)) add_item(wanted, std::string(w));
  }
  // Literals join the same list as the rules' items, so a "(" tried directly and the "(" that
  // stands for node_pattern appear once. They count only as expected, never as unexpected.
  for (std::string_view l : literals) add_item(wanted, literal_words(l));
  std::vector<std::string> refused;
  for (Rule r : unexpected) {
    for (std::string_view w : rule_words(r)) add_item(refused, std::string(w));
  }
  std::string message;
  if (!refused.empty()) message = "unexpected " + enumerate(sorted(std::move(refused)));
  if (!wanted.empty()) {
    if (!message.empty()) message += "; ";
    message += "expected " + enumerate(sorted(std::move(wanted)));
  }
  // Reached when there are no rules and no literals at all; the text matches the fallback in
  // rules_failure.
  if (message.empty()) message = "unknown parsing error";
  return message;
}

SyntaxFailure in_cypher_words(std::string_view text, SyntaxFailure failure) {
  // A limit failure carries no rules or literals, so rewording it would replace its message with
  // "unknown parsing error". It is recognised by its message text alone, which must therefore stay
  // equal to the constant.
  if (failure.message == kCallLimitMessage) return failure;
  // The rendering contains the message, so it is built anew rather than patched. `text` has to be
  // the text that failed, because line, column and underline are worked out again from it and the
  // offset.
  SyntaxFailure out =
      render_failure(text, failure.offset,
                     cypher_expectation(failure.expected, failure.unexpected, failure.literals));
  // render_failure leaves these lists empty, so they are carried over for callers that read them.
  // The moves must follow the call above, which still reads the lists.
  out.expected = std::move(failure.expected);
  out.unexpected = std::move(failure.unexpected);
  out.literals = std::move(failure.literals);
  return out;
}

}  // namespace graphwarden::parser
