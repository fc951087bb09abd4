// The builder: turns the parse tree of one query into its syntax tree. One
// member function per grammar construct, each taking one parse node and
// returning the tree value or a CypherError (kind Parse); the first error
// ends the build.
//
// Depth. The grammar reads operator chains ("a + b + ...", "NOT NOT ...",
// "n.a.b...") as repetitions, but the tree nests them, one level per
// operator. The builder counts the levels of the tree it is building and
// refuses a text whose tree would be deeper than ast::kMaxTreeDepth before
// building the too-deep part: the build fails and `too_deep_offset()` holds
// the offset of the construct that crossed the bound, which the parse entry
// reports as the "call limit reached" syntax failure. Every later walk over
// a built tree may therefore recurse.
//
// Stack. The builder itself recurses only where the text nests (levels
// that merely pass an expression through, parentheses and operator chains
// are followed in a loop), but one such level can cost far more stack than
// one tree level costs a walk: a COUNT { } level passes through six builder
// frames. So besides the tree depth the builder keeps a stack budget: each
// recursive construct charges the stack its frames really take (see the
// weights below) and a text that would overdraw kMaxBuildStack is refused in
// the same way. The weights are fixed numbers, so a text is accepted or
// refused alike in every build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parser/ast.h"
#include "parser/parse_tree.h"
#include "util/result.h"

namespace graphwarden::parser::builder {

// What a procedure call clause holds (standalone or inside a query).
struct CallParts {
  std::string procedure;
  std::vector<ast::Expr> args;
  std::vector<ast::YieldItem> yield_items;
  std::optional<ast::Expr> where_clause;
};

// What a return body holds, for RETURN and WITH alike.
struct ReturnBody {
  std::vector<ast::ReturnItem> items;
  std::optional<std::vector<ast::SortItem>> order_by;
  std::optional<ast::Expr> skip;
  std::optional<ast::Expr> limit;
};

// The parts of a filter expression: variable, list and optional predicate.
struct FilterParts {
  std::string variable;
  ast::Expr list{ast::Null{}};
  std::optional<ast::Expr> predicate;
};

class Builder {
 public:
  // Queries and clauses.
  Result<ast::CypherQuery> build_query(NodeRef node);                // cypher
  // Neo4j dialect: every statement of a text of several (build_query builds
  // the first).
  Result<std::vector<ast::CypherQuery>> build_statements(NodeRef node);  // cypher
  Result<ast::RegularQuery> build_regular_query(NodeRef node);       // regular_query
  Result<ast::SingleQuery> build_single_query(NodeRef node);         // single_query
  Result<ast::ReadingClause> build_reading_clause(NodeRef node);     // reading_clause
  Result<CallParts> build_call_clause(NodeRef node);  // standalone_call, in_query_call
  Result<ast::UpdatingClause> build_updating_clause(NodeRef node);   // updating_clause
  Result<std::vector<ast::SetItem>> build_set_clause(NodeRef node);  // set_clause
  Result<ast::ReturnClause> build_return_clause(NodeRef node);       // return_clause
  Result<ReturnBody> build_return_body(NodeRef node);                // return_body
  Result<ast::SortItem> build_sort_item(NodeRef node);               // sort_item

  // Patterns.
  Result<ast::Pattern> build_pattern(NodeRef node);                   // pattern
  Result<ast::PatternPart> build_pattern_part(NodeRef node);          // pattern_part
  Result<ast::PatternElement> build_pattern_element(NodeRef node);    // pattern_element
  Result<ast::NodePattern> build_node_pattern(NodeRef node);          // node_pattern
  Result<ast::RelationshipPattern> build_relationship_pattern(NodeRef node);
  Result<ast::MapOrParam> build_properties(NodeRef node);             // properties
  Result<ast::ExprMap> build_map_literal(NodeRef node);               // map_literal
  // Neo4j dialect: label_expression (or label_predicate, or a level below).
  ast::LabelExpr build_label_expression(NodeRef node);

  // Expressions. build_expression takes a node of any level of the
  // precedence chain, from `expression` down to `atom`.
  Result<ast::Expr> build_expression(NodeRef node);
  Result<ast::Expr> build_comparison_expr(NodeRef node);      // comparison_expr
  Result<ast::Expr> build_postfix_expr(NodeRef node);         // postfix_expr
  Result<ast::Expr> build_atom(NodeRef node);                 // atom
  Result<ast::PropertyExpr> build_property_expression(NodeRef node);  // property_expression
  Result<FilterParts> parse_filter_expression(NodeRef node);  // filter_expression

  // The offset of the construct at which the tree would have become deeper
  // than ast::kMaxTreeDepth, once a build has failed for that reason.
  std::optional<uint32_t> too_deep_offset() const { return too_deep_; }

 private:
  class Nest;

  Result<ast::WithClause> build_with_clause(NodeRef node);
  Result<ast::CypherQuery> build_statement(NodeRef statement);
  Result<ast::RemoveItem> build_remove_item(NodeRef node);
  // The expression of `node` at the current depth (which already counts the
  // expression being built); see build_expression.
  Result<ast::Expr> expression_here(NodeRef node);
  Result<ast::Expr> fold_binary(NodeRef node, Rule keyword);
  Result<ast::Expr> fold_arithmetic(NodeRef node);
  Result<ast::Expr> build_not(NodeRef node);
  Result<ast::Expr> atom_here(NodeRef atom_child);
  Result<ast::Expr> build_literal(NodeRef node);
  Result<ast::Expr> build_function_invocation(NodeRef node);
  Result<ast::Expr> build_reduce(NodeRef node);
  Result<ast::Expr> build_case(NodeRef node);
  Result<ast::Expr> build_pattern_comprehension(NodeRef node);
  Result<ast::Expr> build_slice(NodeRef op, ast::Expr target);
  // The Neo4j dialect's constructs.
  Result<ast::Expr> build_map_projection(NodeRef node);
  Result<ast::Expr> build_pattern_predicate(NodeRef node);
  // A pattern and its WHERE (the body of COUNT { } or EXISTS { } written
  // without a clause) read as a query made of one MATCH.
  Result<ast::RegularQuery> match_query(NodeRef body);
  Result<ast::ReadingClause> build_load_csv(NodeRef node);
  Result<ast::RelationshipPattern> build_quantified_path(NodeRef node);
  Result<ast::ReadingClause> build_call_subquery(NodeRef node);
  // Fills `element` from a node followed by relationship-node steps, as the
  // children of a pattern element or of a shortest-path call.
  Result<ast::PatternElement> element_from_children(NodeRef node, const char* missing_node);
  // The builder error that stands for a refusal by depth.
  CypherError too_deep(NodeRef at);

  size_t depth_ = 0;
  size_t stack_ = 0;  // charged so far, against kMaxBuildStack
  std::optional<uint32_t> too_deep_;
};

// The stack budget of one build and what each recursive construct charges
// against it, in KiB of stack of a build with AddressSanitizer and
// UndefinedBehaviorSanitizer (-O2), the largest frames we ship; an optimised
// build without sanitizers needs about a seventh of that. The weights are
// the frame sizes of the builder functions on the path of one level,
// rounded up, checked against the stack one level of each construct really
// takes (measured on a painted thread stack at the deepest accepted level):
//
//   construct (path of one level)                      measured    charged
//   nested list, map, CASE, reduce, function call,
//     comprehension, quantifier (kExpressionStack)     16-18 KiB   18 (+3 map)
//   COUNT { } / COLLECT { } (expression, regular
//     query, RETURN)                                   34 KiB      38
//   EXISTS { pattern }, shortestPath (expression,
//     pattern element, property map)                   23-28 KiB   28
//   FOREACH in FOREACH (updating clause)               10.3 KiB    11
//   CALL { } (reading clause, regular query)           ~18 KiB     19
//   operator chain frame (comparison, arithmetic,
//     AND/OR/XOR, postfix, NOT)                        1-11 KiB    11
//
// 420 KiB leaves the interpreter and the thread about 100 KiB of a 512 KiB
// Python thread in the sanitizer build: the deepest accepted build takes at
// most 398 KiB there (21 nested CASE), and at most 84 KiB optimised (10
// nested COUNT { }); the parser itself, bounded by kMaxRuleDepth, takes at
// most 133 KiB optimised and 363 KiB with sanitizers, before the build
// starts. At this budget 21 levels of nested lists, CASE or function calls,
// 18 of maps, 10 of COUNT { } and CALL { }, 13 of EXISTS { } and
// shortestPath, and 33 of FOREACH are accepted; hand-written queries nest
// subqueries two or three deep and expressions a dozen. Walks, copies and
// destruction of an accepted tree take less than its build (at most 45 KiB
// optimised and 200 KiB with sanitizers, for chains kMaxTreeDepth deep).
inline constexpr size_t kMaxBuildStack = 420;
inline constexpr size_t kExpressionStack = 18;   // build_expression, expression_here, atom_here
inline constexpr size_t kChainStack = 11;        // fold_binary, fold_arithmetic, comparison, postfix
inline constexpr size_t kMapStack = 3;           // build_map_literal
inline constexpr size_t kElementStack = 7;       // element_from_children and the pattern frames
inline constexpr size_t kRegularQueryStack = 12;  // build_regular_query, build_single_query
inline constexpr size_t kReturnStack = 8;        // build_return_clause, build_return_body
inline constexpr size_t kWithStack = 9;          // build_with_clause, build_return_body
inline constexpr size_t kReadingStack = 7;       // build_reading_clause
inline constexpr size_t kUpdatingStack = 11;     // build_updating_clause

// One or more levels of the tree, and the stack of the builder frames that
// build them, entered for the lifetime of the object: refused (and recorded
// in the builder) when they would pass either bound.
class Builder::Nest {
 public:
  Nest(Builder& builder, NodeRef at, size_t levels, size_t stack)
      : builder_(builder), levels_(levels), stack_(stack) {
    ok_ = builder.depth_ + levels <= ast::kMaxTreeDepth && builder.stack_ + stack <= kMaxBuildStack;
    if (ok_) {
      builder.depth_ += levels;
      builder.stack_ += stack;
    } else if (!builder.too_deep_) {
      builder.too_deep_ = at.start();
    }
  }
  ~Nest() {
    if (ok_) {
      builder_.depth_ -= levels_;
      builder_.stack_ -= stack_;
    }
  }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  Builder& builder_;
  size_t levels_;
  size_t stack_;
  bool ok_;
};

}  // namespace graphwarden::parser::builder
