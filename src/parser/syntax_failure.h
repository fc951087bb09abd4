// The engine's result for a rejected text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "parser/parse_tree.h"
#include "parser/rule.h"

namespace graphwarden::parser {

struct SyntaxFailure {
  size_t offset = 0;      // byte offset of the failure
  uint32_t line = 1;      // counted from 1
  uint32_t column = 1;    // counted from 1, in characters
  std::vector<Rule> expected;
  std::vector<Rule> unexpected;
  std::string message;    // "expected ...", "unexpected ...; expected ...", ...
  std::string line_text;  // the source line as shown in the rendering
  std::string underline;  // blanks/tabs followed by "^---"
  std::string rendered;   // the six-line text form
};

// Runs the grammar from `cypher` over the whole text.
std::variant<ParseTree, SyntaxFailure> run_cypher(std::string_view text);

}  // namespace graphwarden::parser
