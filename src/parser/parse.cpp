#include "parser/parse.h"

#include "parser/builder/builder.h"
#include "parser/depth_scan.h"
#include "parser/grammar.h"
#include "parser/syntax_failure.h"
#include "util/large_stack.h"
#include "util/overloaded.h"

namespace graphwarden::parser {

namespace {

constexpr std::string_view kNoParseResult = "No parse result";
constexpr std::string_view kSeveralStatements =
    "several statements separated by \";\"; check them one at a time";

// The engine succeeded without a root node (cannot happen with this grammar).
struct NoParseResult {};

template <typename T>
using Outcome = std::variant<T, SyntaxFailure, CypherError, NoParseResult>;

// The engine's tree built by `build` into a syntax tree, handed to `finish`
// as whichever of T, SyntaxFailure, CypherError or NoParseResult came out,
// whose result is returned. A tree that would nest deeper than
// ast::kMaxTreeDepth is refused like a text that exceeds the parser's own
// nesting limit: as the "call limit reached" syntax failure.
template <typename T, typename Build, typename Finish>
auto run_here(std::string_view text, Dialect dialect, Build build, Finish finish) {
  auto run = dialect == Dialect::Neo4j ? run_neo4j(text)
                                       : grammar::run_cypher(text, peg::Limits{}, nullptr);
  if (auto* failure = std::get_if<SyntaxFailure>(&run)) return finish(std::move(*failure));
  ParseTree& tree = std::get<ParseTree>(run);
  if (tree.empty()) return finish(NoParseResult{});
  builder::Builder builder;
  Result<T> built = build(builder, tree.root());
  peg::reuse_nodes(std::move(tree.nodes));
  if (built.has_value()) return finish(std::move(built).value());
  if (auto offset = builder.too_deep_offset()) return finish(call_limit_failure(text, *offset));
  return finish(std::move(built).error());
}

// run_here, on a thread with a large stack when the text could nest deeply.
// The caller then holds a deep tree: walking or destroying it takes far less
// stack than building it (see ast.h).
template <typename T, typename Build, typename Finish>
auto run(std::string_view text, Dialect dialect, Build build, Finish finish) {
  if (!must_move_to_large_stack(text)) return run_here<T>(text, dialect, build, finish);
  return util::run_on_large_stack([&] { return run_here<T>(text, dialect, build, finish); });
}

template <typename T>
Outcome<T> run(std::string_view text, Dialect dialect, auto build) {
  return run<T>(text, dialect, build, [](auto&& outcome) {
    return Outcome<T>(std::forward<decltype(outcome)>(outcome));
  });
}

// The tree of a text of one statement. (Only the Neo4j dialect reads texts
// of several; they are refused here and read by parse_statements.)
Result<ast::CypherQuery> build_one(builder::Builder& b, NodeRef root) {
  size_t statements = 0;
  for (NodeRef child : root.children()) statements += child.rule() == Rule::statement;
  if (statements > 1)
    return Result<ast::CypherQuery>(CypherError::parse(std::string(kSeveralStatements)));
  return b.build_query(root);
}

Outcome<ast::CypherQuery> run_one(std::string_view text, Dialect dialect) {
  return run<ast::CypherQuery>(text, dialect, build_one);
}

template <typename T>
Result<T> as_result(Outcome<T> result) {
  return std::visit(Overloaded{[](T& value) -> Result<T> { return std::move(value); },
                               [](SyntaxFailure& failure) -> Result<T> {
                                 return CypherError::parse(std::move(failure.rendered));
                               },
                               [](CypherError& error) -> Result<T> { return std::move(error); },
                               [](NoParseResult) -> Result<T> {
                                 return CypherError::parse(std::string(kNoParseResult));
                               }},
                    result);
}

}  // namespace

Result<ast::CypherQuery> parse(std::string_view text, Dialect dialect) {
  return as_result(run_one(text, dialect));
}

Result<std::vector<ast::CypherQuery>> parse_statements(std::string_view text, Dialect dialect) {
  return as_result(run<std::vector<ast::CypherQuery>>(
      text, dialect, [](builder::Builder& b, NodeRef root) { return b.build_statements(root); }));
}

std::variant<ast::CypherQuery, ParseFailure> parse_with_detail(std::string_view text,
                                                               Dialect dialect) {
  using Detail = std::variant<ast::CypherQuery, ParseFailure>;
  // Each outcome goes straight into the detail: the tree is moved once.
  return run<ast::CypherQuery>(
      text, dialect, build_one,
      Overloaded{[](ast::CypherQuery&& query) -> Detail { return std::move(query); },
                 [](SyntaxFailure&& failure) -> Detail {
                   return ParseFailure{std::make_pair(failure.line, failure.column),
                                       std::move(failure.rendered),
                                       static_cast<uint32_t>(failure.offset)};
                 },
                 [](CypherError&& error) -> Detail {
                   return ParseFailure{std::nullopt, error.to_string()};
                 },
                 [](NoParseResult) -> Detail {
                   return ParseFailure{std::nullopt, std::string(kNoParseResult)};
                 }});
}

}  // namespace graphwarden::parser
