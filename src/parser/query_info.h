// Which node labels, relationship types and property keys a query names,
// read from its syntax tree without a schema.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/ast.h"
#include "parser/dialect.h"

namespace graphwarden::parser {

// The names found so far, as met: views of the names in the trees walked,
// repeats included. inspect_query sorts them and keeps one copy of each.
struct UsedNames {
  enum class Kind : uint8_t { Label, RelType, Property };
  std::vector<std::pair<Kind, std::string_view>> found;
  void add(Kind kind, std::string_view name) { found.emplace_back(kind, name); }
};

// The outcome of inspecting one query text.
struct QueryInfo {
  bool is_valid = false;
  std::vector<std::string> errors;      // empty, or the one "Parse error: ..." text
  std::vector<std::string> labels;      // sorted, distinct
  std::vector<std::string> rel_types;   // sorted, distinct
  std::vector<std::string> properties;  // sorted, distinct
};

// Parses `text` in `dialect` and collects the names its trees use (one per
// statement). A text that does not parse gives is_valid false, its error
// text and empty lists.
QueryInfo inspect_query(std::string_view text, Dialect dialect = Dialect::Core);

// The collectors; each adds to `names`.
//
// Labels and relationship types come from the patterns of MATCH, OPTIONAL
// MATCH, CREATE and MERGE, in the query itself and in every subquery (CALL,
// COUNT, COLLECT and EXISTS written with a query). Property keys come from
// the property maps of node and relationship patterns (whose values are
// walked too), from WHERE of MATCH and WITH, from the items of RETURN and
// WITH, and from subqueries inside those expressions. ORDER BY, SKIP and
// LIMIT, SET, REMOVE, DELETE, FOREACH, UNWIND and procedure calls are not
// read; neither are patterns inside expressions (EXISTS { pattern },
// pattern comprehensions, shortestPath, pattern predicates). In the Neo4j
// dialect the names of label expressions in patterns and of label
// predicates count as labels (of type expressions as relationship types),
// and the keys a map projection selects (.key) as property keys.
void collect_single_query(const ast::SingleQuery& query, UsedNames& names);
void collect_pattern(const ast::Pattern& pattern, UsedNames& names);
void collect_updating(const ast::UpdatingClause& clause, UsedNames& names);
void collect_expr(const ast::Expr& expr, UsedNames& names);

}  // namespace graphwarden::parser
