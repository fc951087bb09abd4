// What Cypher expected, in Cypher's own words: the wording of the Neo4j
// dialect's syntax failures.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "parser/rule.h"
#include "parser/syntax_failure.h"

namespace graphwarden::parser {

// What a rule stands for when a text fails where it was expected: Cypher's
// tokens (keywords bare, punctuation in double quotes) or a phrase ("an
// expression"), several joined by ", ".
struct RuleWords {
  Rule rule;
  std::string_view words;
};

// The wording of every rule, in rule order.
extern const std::array<RuleWords, kRuleCount> kRuleWords;

// The items one rule stands for.
std::vector<std::string_view> rule_words(Rule r);

// The item a literal of the grammar stands for: a word as written, any
// other text in double quotes.
std::string literal_words(std::string_view literal);

// "expected A, B, or C" (with "unexpected X; " before it when rules were
// unexpected) for the rules and literals of a failure: tokens in double
// quotes first, then keywords, then phrases, each group sorted, "the end of
// the query" last, every item once.
std::string cypher_expectation(const std::vector<Rule>& expected,
                               const std::vector<Rule>& unexpected,
                               const std::vector<std::string_view>& literals);

// The failure worded in Cypher's words, at the same offset (a failure for a
// limit keeps its message).
SyntaxFailure in_cypher_words(std::string_view text, SyntaxFailure failure);

}  // namespace graphwarden::parser
