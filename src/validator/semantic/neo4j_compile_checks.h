// What Neo4j refuses when it compiles a query, beyond names and schema:
// variables used as two kinds of thing or bound twice, arguments of a
// certain wrong type, the rules of CREATE and MERGE patterns, of SKIP and
// LIMIT, of UNION columns, of aliases and of aggregation.
#pragma once

#include <vector>

#include "parser/ast.h"
#include "validator/diagnostics.h"

namespace graphwarden::validator {

// Appends the findings on `query` to `out`, in the order found.
void check_neo4j_compile_rules(const parser::ast::RegularQuery& query,
                               std::vector<ValidationDiagnostic>& out);

}  // namespace graphwarden::validator
