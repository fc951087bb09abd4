// Fuzz target: parse arbitrary text. Checks that the engine's tree is well
// formed, that its failures are well formed, and that the three parse entry
// points agree with one another, in the core and the Neo4j dialect; and that
// the names inspect_query reads from the parse tree are those the syntax
// trees hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "../tests/cpp/support/tree_names.h"
#include "fuzz_input.h"
#include "parser/ast_print.h"
#include "parser/limits.h"
#include "parser/parse.h"
#include "parser/query_info.h"
#include "parser/syntax_failure.h"

namespace {

using namespace graphwarden;
using namespace graphwarden::parser;

void check_tree(const ParseTree& tree, std::string_view text) {
  GW_FUZZ_CHECK(!tree.empty());
  GW_FUZZ_CHECK(tree.roots().begin() != tree.roots().end());
  NodeRef root = tree.root();
  GW_FUZZ_CHECK(root.rule() == Rule::cypher);
  GW_FUZZ_CHECK(root.start() == 0 && root.end() == text.size());
  GW_FUZZ_CHECK(root.tree().nodes[0].subtree_end == tree.nodes.size());
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    const ParseNode& n = tree.nodes[i];
    GW_FUZZ_CHECK(n.start <= n.end && n.end <= text.size());
    GW_FUZZ_CHECK(fuzz::on_char_boundary(text, n.start) && fuzz::on_char_boundary(text, n.end));
    GW_FUZZ_CHECK(n.subtree_end > i && n.subtree_end <= tree.nodes.size());
    // Children lie inside the parent, in order, without overlapping.
    uint32_t cursor = n.start;
    for (NodeRef child : NodeRef(&tree, static_cast<uint32_t>(i)).children()) {
      GW_FUZZ_CHECK(child.start() >= cursor && child.end() <= n.end);
      GW_FUZZ_CHECK(tree.nodes[child.index()].subtree_end <= n.subtree_end);
      cursor = child.end();
    }
  }
  // The last child of the root is the empty EOI node at the end.
  NodeRef last = root;
  for (NodeRef child : root.children()) last = child;
  GW_FUZZ_CHECK(last.rule() == Rule::EOI && last.start() == text.size());
}

void check_failure(const SyntaxFailure& f, std::string_view text) {
  GW_FUZZ_CHECK(f.offset <= text.size());
  GW_FUZZ_CHECK(f.line >= 1 && f.column >= 1);
  GW_FUZZ_CHECK(!f.message.empty());
  GW_FUZZ_CHECK(!f.rendered.empty());
  // Every text here ends up in a Python str.
  GW_FUZZ_CHECK(fuzz::is_valid_utf8(f.message));
  GW_FUZZ_CHECK(fuzz::is_valid_utf8(f.rendered));
  GW_FUZZ_CHECK(f.rendered.find(f.message) != std::string::npos);
}

// Checks the engine's result, a tree or a failure; returns the failure.
const SyntaxFailure* check_run(const std::variant<ParseTree, SyntaxFailure>& run,
                               const std::string& text) {
  const SyntaxFailure* failure = std::get_if<SyntaxFailure>(&run);
  if (failure != nullptr) {
    check_failure(*failure, text);
  } else {
    check_tree(std::get<ParseTree>(run), text);
  }
  return failure;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::to_python_text(data, size);

  const auto run = run_cypher(text);
  const SyntaxFailure* syntax = check_run(run, text);

  auto detail = parse_with_detail(text);
  Result<ast::CypherQuery> plain = parse(text);
  if (auto* failure = std::get_if<ParseFailure>(&detail)) {
    GW_FUZZ_CHECK(!plain.has_value());
    GW_FUZZ_CHECK(fuzz::is_valid_utf8(failure->message));
    if (syntax != nullptr) {
      // A grammar failure reaches callers unchanged.
      GW_FUZZ_CHECK(failure->position.has_value());
      GW_FUZZ_CHECK(failure->position->first == syntax->line);
      GW_FUZZ_CHECK(failure->position->second == syntax->column);
      GW_FUZZ_CHECK(failure->message == syntax->rendered);
      GW_FUZZ_CHECK(plain.error().message() == syntax->rendered);
    } else if (failure->position.has_value()) {
      // The tree was too deep to build: reported as the call limit.
      GW_FUZZ_CHECK(failure->message.find(kCallLimitMessage) != std::string::npos);
    }
  } else {
    GW_FUZZ_CHECK(syntax == nullptr);
    GW_FUZZ_CHECK(plain.has_value());
    const ast::CypherQuery& tree = std::get<ast::CypherQuery>(detail);
    GW_FUZZ_CHECK(tree == plain.value());
    // Copies are deep and equal; printing walks every node.
    ast::CypherQuery copy = tree;
    GW_FUZZ_CHECK(copy == tree);
    GW_FUZZ_CHECK(ast::to_string(copy) == ast::to_string(plain.value()));
  }

  // The Neo4j dialect: the same checks of the engine's result, and its
  // statements build (or fail like the one-statement entry) and print.
  const auto neo4j = run_neo4j(text);
  const SyntaxFailure* neo4j_syntax = check_run(neo4j, text);
  Result<std::vector<ast::CypherQuery>> statements = parse_statements(text, Dialect::Neo4j);
  Result<ast::CypherQuery> one = parse(text, Dialect::Neo4j);
  if (!statements.has_value()) {
    GW_FUZZ_CHECK(!one.has_value());
    GW_FUZZ_CHECK(fuzz::is_valid_utf8(statements.error().message()));
    if (neo4j_syntax != nullptr) {
      GW_FUZZ_CHECK(statements.error().message() == neo4j_syntax->rendered);
    }
  } else {
    GW_FUZZ_CHECK(neo4j_syntax == nullptr && !statements->empty());
    GW_FUZZ_CHECK(one.has_value() == (statements->size() == 1));
    if (one.has_value()) GW_FUZZ_CHECK(one.value() == statements->front());
    for (const ast::CypherQuery& statement : *statements) {
      ast::CypherQuery copy = statement;
      GW_FUZZ_CHECK(copy == statement && ast::to_string(copy) == ast::to_string(statement));
    }
  }

  // The names read from the parse tree are those the syntax trees hold.
  for (Dialect dialect : {Dialect::Core, Dialect::Neo4j}) {
    const QueryInfo got = inspect_query(text, dialect);
    const QueryInfo want = testing::tree_names::inspect_query(text, dialect);
    GW_FUZZ_CHECK(got.is_valid == want.is_valid && got.errors == want.errors);
    GW_FUZZ_CHECK(got.labels == want.labels && got.rel_types == want.rel_types &&
                  got.properties == want.properties);
  }
  return 0;
}
