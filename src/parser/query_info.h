// Which node labels, relationship types and property keys a query names,
// read from its parse tree without a schema.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "parser/dialect.h"

namespace graphwarden::parser {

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

// Which names count. Labels and relationship types come from the patterns
// of MATCH, OPTIONAL MATCH, CREATE and MERGE, in the query itself and in
// every subquery (CALL, COUNT, COLLECT and EXISTS written with a query; in
// the Neo4j dialect COUNT { pattern } and EXISTS { pattern WHERE ... } too,
// which are read as a query of one MATCH).
// Property keys come from the property maps of node and relationship
// patterns (whose values are walked too), from WHERE of MATCH and WITH, from
// the items of RETURN and WITH, and from subqueries inside those
// expressions. ORDER BY, SKIP and LIMIT, SET, REMOVE, DELETE, FOREACH,
// UNWIND and procedure calls are not read; neither are patterns inside
// expressions (EXISTS { pattern }, pattern comprehensions, shortestPath,
// pattern predicates) nor REDUCE. Where a map writes a key twice, only the
// value written last is read, as the syntax tree keeps it. In the Neo4j
// dialect the names of label expressions in patterns and of label predicates
// count as labels (of type expressions as relationship types), and the keys
// a map projection selects (.key) as property keys.

}  // namespace graphwarden::parser
