// The parse entry points: run the grammar from `cypher` over one query text
// and build its syntax tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "parser/ast.h"
#include "util/result.h"

namespace graphwarden::parser {

// Why parse_with_detail refused a text.
struct ParseFailure {
  // (line, column), both from 1; present when the grammar rejected the text
  // (or it would give a tree deeper than the tree may nest).
  std::optional<std::pair<uint32_t, uint32_t>> position;
  // The six-line syntax error, or "Parse error: {message}" for a builder error.
  std::string message;
  // The byte offset the position stands for, with the position.
  std::optional<uint32_t> offset = std::nullopt;
};

// The tree of `text`, or a CypherError of kind Parse whose message is the
// six-line syntax error (or the builder's message).
Result<ast::CypherQuery> parse(std::string_view text);

// The tree of `text`, or a failure that keeps the position of a syntax
// error apart from its text.
std::variant<ast::CypherQuery, ParseFailure> parse_with_detail(std::string_view text);

}  // namespace graphwarden::parser
