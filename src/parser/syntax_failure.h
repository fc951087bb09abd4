// The engine's result for a rejected text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parser/parse_tree.h"
#include "parser/rule.h"

namespace graphwarden::parser {

struct SyntaxFailure {
  size_t offset = 0;    // byte offset of the failure
  uint32_t line = 1;    // counted from 1
  uint32_t column = 1;  // counted from 1, in characters
  std::vector<Rule> expected;
  std::vector<Rule> unexpected;
  // The literal texts tried at `offset` besides the rules, in the order
  // first tried (as the grammar writes them; only literals tried outside
  // the expected rules).
  std::vector<std::string_view> literals;
  std::string message;    // "expected ...", "unexpected ...; expected ...", ...
  std::string line_text;  // the source line as shown in the rendering
  std::string underline;  // blanks/tabs followed by "^---"
  std::string rendered;   // the six-line text form
};

// Runs the grammar from `cypher` over the whole text (on a thread with a
// large stack when the text could nest deeply).
std::variant<ParseTree, SyntaxFailure> run_cypher(std::string_view text);

// Runs the Neo4j dialect's grammar over the whole text.
std::variant<ParseTree, SyntaxFailure> run_neo4j(std::string_view text);

// The failure at byte `offset` of `text` (clamped to the text) with the given
// message: fills in line, column, shown line, underline and the rendering.
SyntaxFailure render_failure(std::string_view text, size_t offset, std::string message);

// The failure for the rules expected and unexpected at `offset`: sorts both
// lists by rule order, removes duplicates and words the message.
SyntaxFailure rules_failure(std::string_view text, size_t offset, std::vector<Rule> expected,
                            std::vector<Rule> unexpected);

// The failure "call limit reached", reported when a parse of `text` exceeds
// a nesting or work limit (line 1, column 1 unless an offset is given).
SyntaxFailure call_limit_failure(std::string_view text, size_t offset = 0);

}  // namespace graphwarden::parser
