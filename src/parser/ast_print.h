// A compact one-line printed form of syntax trees, for tests and debugging.
//
// Expressions print in prefix form with the operator first: (+ a b),
// (not x), (. n name) for a property, ([] e i) for an index, ([..] e s e)
// for a slice, (fn name :distinct args...) for a call. Absent optional parts
// print as "_". Literals print as themselves (floats always with a dot or an
// exponent, strings between single quotes, unescaped); variables bare;
// parameters with "$". Maps print as {k: v, ...} sorted by key, so the
// printed form does not depend on their order.
//
// Patterns print close to Cypher: (n:A:B {k: v}), -[r:T|U *1..2]->, with
// ranges always as min..max ("*..", "*3..3"). Clauses print as
// (match ...), (optional-match ...), (create ...), (return ...) and so on;
// a query as (single clauses...) or (multi (part clauses... (with ...)) ...
// clauses...), a union as (query q (union q) (union-all q)).
#pragma once

#include <string>

#include "parser/ast.h"

namespace graphwarden::parser::ast {

std::string to_string(const CypherQuery& query);
std::string to_string(const RegularQuery& query);
std::string to_string(const Expr& expr);
std::string to_string(const Pattern& pattern);
std::string to_string(const PatternElement& element);

}  // namespace graphwarden::parser::ast
