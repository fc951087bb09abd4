#include "parser/parse.h"

#include "parser/builder/builder.h"
#include "parser/syntax_failure.h"

namespace graphwarden::parser {

namespace {

constexpr std::string_view kNoParseResult = "No parse result";

// The engine succeeded without a root node (cannot happen with this grammar).
struct NoParseResult {};

// The engine's tree built into a syntax tree. A tree that would nest deeper
// than ast::kMaxTreeDepth, or whose build would overdraw the builder's stack
// budget (builder::kMaxBuildStack), is refused like a text that exceeds the
// parser's own nesting limit: as the "call limit reached" syntax failure.
std::variant<ast::CypherQuery, SyntaxFailure, CypherError, NoParseResult> run(std::string_view text) {
  auto run = run_cypher(text);
  if (auto* failure = std::get_if<SyntaxFailure>(&run)) return std::move(*failure);
  const ParseTree& tree = std::get<ParseTree>(run);
  if (tree.empty()) return NoParseResult{};
  builder::Builder builder;
  Result<ast::CypherQuery> built = builder.build_query(tree.root());
  if (built.has_value()) return std::move(built).value();
  if (auto offset = builder.too_deep_offset()) return call_limit_failure(text, *offset);
  return std::move(built).error();
}

}  // namespace

Result<ast::CypherQuery> parse(std::string_view text) {
  auto result = run(text);
  if (auto* failure = std::get_if<SyntaxFailure>(&result)) {
    return CypherError::parse(std::move(failure->rendered));
  }
  if (auto* error = std::get_if<CypherError>(&result)) return std::move(*error);
  if (std::holds_alternative<NoParseResult>(result)) {
    return CypherError::parse(std::string(kNoParseResult));
  }
  return std::get<ast::CypherQuery>(std::move(result));
}

std::variant<ast::CypherQuery, ParseFailure> parse_with_detail(std::string_view text) {
  auto result = run(text);
  if (auto* failure = std::get_if<SyntaxFailure>(&result)) {
    return ParseFailure{std::make_pair(failure->line, failure->column),
                        std::move(failure->rendered), static_cast<uint32_t>(failure->offset)};
  }
  if (auto* error = std::get_if<CypherError>(&result)) {
    return ParseFailure{std::nullopt, error->to_string()};
  }
  if (std::holds_alternative<NoParseResult>(result)) {
    return ParseFailure{std::nullopt, std::string(kNoParseResult)};
  }
  return std::get<ast::CypherQuery>(std::move(result));
}

}  // namespace graphwarden::parser
