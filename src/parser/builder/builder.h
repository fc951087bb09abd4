// The builder: turns the parse tree of one query into its syntax tree. One
// member function per grammar construct, each taking one parse node and
// returning the tree value or a CypherError (kind Parse); the first error
// ends the build.
//
// Depth. The builder counts the levels of the tree it is building, in two
// kinds: constructs that nest (subqueries, clauses, expressions, FOREACH),
// at most kMaxNesting, and the links of chains, which the grammar reads as
// repetitions but the tree nests one level per operator ("a + b + ...",
// "NOT NOT ...", "n.a.b..."), at most kMaxChainLinks; together they stay
// within ast::kMaxTreeDepth. A text whose tree would pass either bound is
// refused before the too-deep part is built: the build fails and
// `too_deep_offset()` holds the offset of the construct that crossed the
// bound, which the parse entry reports as the "call limit reached" syntax
// failure.
//
// Stack. The builder recurses only where the text nests (levels that
// merely pass an expression through, parentheses and operator chains are
// followed in a loop). Its depth is bounded by the nesting levels alone,
// the same number on every thread and in every build; a text deep enough to need
// more stack than a small thread holds is built on a thread with a large
// stack (see parser/depth_scan.h). A stack check on every level stays as a
// last safety net and refuses the text in the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parser/ast.h"
#include "parser/parse_tree.h"
#include "util/large_stack.h"
#include "util/result.h"

namespace graphwarden::parser::builder {

// Levels of nesting constructs a tree may have, besides chain links. Trees
// within it are walked and torn down within a few hundred KiB of stack.
inline constexpr size_t kMaxNesting = 500;
// Links of operator, NOT and property chains on one path of the tree.
inline constexpr size_t kMaxChainLinks = ast::kMaxTreeDepth - kMaxNesting;

// What a procedure call clause holds (standalone or inside a query).
struct CallParts {
  std::string procedure;
  ast::Vec<ast::Expr> args;
  ast::Vec<ast::YieldItem> yield_items;
  std::optional<ast::Expr> where_clause;
};

// What a return body holds, for RETURN and WITH alike.
struct ReturnBody {
  ast::Vec<ast::ReturnItem> items;
  std::optional<ast::Vec<ast::SortItem>> order_by;
  std::optional<ast::Expr> skip;
  std::optional<ast::Expr> limit;
};

// The outcome of a step that builds a value in place: nothing, or the error
// that ends the build. Building in place spares the moves of large tree
// values through every level of the construct.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(CypherError error) : error_(std::move(error)) {}  // NOLINT: implicit by design
  bool ok() const { return !error_.has_value(); }
  CypherError&& error() && { return std::move(*error_); }

 private:
  std::optional<CypherError> error_;
};

class Builder {
 public:
  Builder();

  // Queries and clauses. Each function builds one construct from its parse
  // node and returns it; the functions of the same name that take a place
  // to build into do the same there (on failure the place holds a partial
  // value that only destruction may touch).
  Result<ast::CypherQuery> build_query(NodeRef node);  // cypher
  // Neo4j dialect: every statement of a text of several (build_query builds
  // the first).
  Result<std::vector<ast::CypherQuery>> build_statements(NodeRef node);  // cypher
  Result<ast::RegularQuery> build_regular_query(NodeRef node);           // regular_query
  Result<ast::SingleQuery> build_single_query(NodeRef node);             // single_query
  Result<ast::ReadingClause> build_reading_clause(NodeRef node);         // reading_clause
  Result<ast::UpdatingClause> build_updating_clause(NodeRef node);       // updating_clause
  Result<ReturnBody> build_return_body(NodeRef node);                    // return_body

  // Patterns.
  Result<ast::Pattern> build_pattern(NodeRef node);                 // pattern
  Result<ast::PatternElement> build_pattern_element(NodeRef node);  // pattern_element
  Result<ast::MapOrParam> build_properties(NodeRef node);           // properties
  Result<ast::ExprMap> build_map_literal(NodeRef node);             // map_literal
  // Neo4j dialect: label_expression (or label_predicate, or a level below).
  ast::LabelExpr build_label_expression(NodeRef node);

  // Expressions. build_expression takes a node of any level of the
  // precedence chain, from `expression` down to `atom`.
  Result<ast::Expr> build_expression(NodeRef node);
  Result<ast::PropertyExpr> build_property_expression(NodeRef node);  // property_expression

  // The offset of the construct at which the tree would have become deeper
  // than ast::kMaxTreeDepth, once a build has failed for that reason.
  std::optional<uint32_t> too_deep_offset() const { return too_deep_; }

 private:
  class Nest;

  // Queries and clauses, built in place.
  Status build_statement(NodeRef statement, ast::CypherQuery& out);
  Status build_regular_query(NodeRef node, ast::RegularQuery& out);
  Status build_single_query(NodeRef node, ast::SingleQuery& out);
  Status build_reading_clause(NodeRef node, ast::ReadingClause& out);
  Status build_call_clause(NodeRef node, CallParts& out);  // standalone_call, in_query_call
  Status build_updating_clause(NodeRef node, ast::UpdatingClause& out);
  Status build_set_clause(NodeRef node, ast::Vec<ast::SetItem>& out);  // set_clause
  Status build_with_clause(NodeRef node, ast::WithClause& out);
  Status build_return_clause(NodeRef node, ast::ReturnClause& out);
  // The parts of a return body, into the members of a RETURN or WITH.
  Status build_return_body(NodeRef node, ast::Vec<ast::ReturnItem>& items,
                           std::optional<ast::Vec<ast::SortItem>>& order_by,
                           std::optional<ast::Expr>& skip, std::optional<ast::Expr>& limit);
  Status build_sort_item(NodeRef node, ast::SortItem& out);  // sort_item
  Status build_remove_item(NodeRef node, ast::RemoveItem& out);
  Status build_load_csv(NodeRef node, ast::ReadingClause& out);
  Status build_call_subquery(NodeRef node, ast::ReadingClause& out);
  // A pattern and its WHERE (the body of COUNT { } or EXISTS { } written
  // without a clause) read as a query made of one MATCH.
  Status match_query(NodeRef body, ast::RegularQuery& out);

  // Patterns, built in place.
  Status build_pattern(NodeRef node, ast::Pattern& out);
  Status build_pattern_part(NodeRef node, ast::PatternPart& out);  // pattern_part
  Status build_pattern_element(NodeRef node, ast::PatternElement& out);
  Status build_node_pattern(NodeRef node, ast::NodePattern& out);  // node_pattern
  Status build_relationship_pattern(NodeRef node, ast::RelationshipPattern& out);
  Status build_quantified_path(NodeRef node, ast::RelationshipPattern& out);
  Status build_properties(NodeRef node, std::optional<ast::MapOrParam>& out);
  Status build_map_literal(NodeRef node, ast::ExprMap& out);
  // Fills `out` from a node followed by relationship-node steps, as the
  // children of a pattern element or of a shortest-path call.
  Status element_from_children(NodeRef node, const char* missing_node, ast::PatternElement& out);

  // Expressions, built in place: `out` is a fresh expression (Null, no span).
  Status build_expression(NodeRef node, ast::Expr& out);
  // An optional expression made present and built.
  Status build_expression(NodeRef node, std::optional<ast::Expr>& out);
  Status build_expression(NodeRef node, std::optional<ast::ExprBox>& out);
  Status build_where(NodeRef node, std::optional<ast::Expr>& out);  // where_clause
  // The expression of `node` at the current depth (which already counts the
  // expression being built); see build_expression.
  Status expression_here(NodeRef node, ast::Expr& out);
  template <typename Combine>
  Status fold_chain(NodeRef node, Rule keyword, size_t count, ast::Expr& out, Combine combine);
  Status fold_binary(NodeRef node, Rule keyword, ast::Expr& out);
  Status fold_arithmetic(NodeRef node, ast::Expr& out);
  Status build_not(NodeRef node, ast::Expr& out);
  Status build_comparison_expr(NodeRef node, ast::Expr& out);  // comparison_expr
  Status build_postfix_expr(NodeRef node, ast::Expr& out);     // postfix_expr
  Status build_atom(NodeRef node, ast::Expr& out);             // atom
  Status atom_here(NodeRef atom_child, ast::Expr& out);
  Status build_literal(NodeRef node, ast::Expr& out);
  Status build_function_invocation(NodeRef node, ast::Expr& out);
  Status build_reduce(NodeRef node, ast::Expr& out);
  Status build_case(NodeRef node, ast::Expr& out);
  Status build_pattern_comprehension(NodeRef node, ast::Expr& out);
  Status build_slice(NodeRef op, ast::Expr& out);
  Status build_map_projection(NodeRef node, ast::Expr& out);
  Status build_pattern_predicate(NodeRef node, ast::Expr& out);
  Status build_property_expression(NodeRef node, ast::PropertyExpr& out);
  // filter_expression: the variable, list and optional predicate, into the
  // members of a comprehension or quantifier.
  Status build_filter_expression(NodeRef node, std::string& variable, ast::Expr& list,
                                 std::optional<ast::ExprBox>& predicate);

  // The builder error that stands for a refusal by depth.
  CypherError too_deep(NodeRef at);

  size_t depth_ = 0;  // nesting constructs
  size_t links_ = 0;  // chain links
  std::optional<uint32_t> too_deep_;
  // The lowest frame address a level may start at (null: unchecked).
  const char* stack_floor_ = nullptr;
};

// Stack the builder keeps free below its deepest frame, as the last safety
// net: a level entered with less left is refused like one too deep.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kBuildStackReserve = 192 * 1024;
#else
inline constexpr size_t kBuildStackReserve = 64 * 1024;
#endif

// One or more levels of the tree (nesting levels, or chain links with
// `links`) entered for the lifetime of the object: refused (and recorded in
// the builder) when they would pass the bound.
class Builder::Nest {
 public:
  Nest(Builder& builder, NodeRef at, size_t levels, bool links = false)
      : count_(links ? builder.links_ : builder.depth_), levels_(levels) {
    ok_ = count_ + levels <= (links ? kMaxChainLinks : kMaxNesting) &&
          reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >=
              reinterpret_cast<uintptr_t>(builder.stack_floor_);
    if (ok_) {
      count_ += levels;
    } else if (!builder.too_deep_) {
      builder.too_deep_ = at.start();
    }
  }
  ~Nest() {
    if (ok_) count_ -= levels_;
  }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  size_t& count_;
  size_t levels_;
  bool ok_;
};

}  // namespace graphwarden::parser::builder
