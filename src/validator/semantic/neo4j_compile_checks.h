// What Neo4j refuses when it compiles a query, beyond names and schema:
// variables used as two kinds of thing or bound twice, arguments of a
// certain wrong type, the rules of CREATE and MERGE patterns, of SKIP and
// LIMIT, of UNION columns, of aliases and of aggregation, and the range and
// escapes of literals.
#pragma once

#include <string_view>
#include <vector>

#include "parser/ast.h"
#include "validator/diagnostics.h"

namespace graphwarden::validator {

// Appends the findings on `query`, built from `text`, to `out`, in the order
// found. The text gives literals as written and places without a span.
void check_neo4j_compile_rules(const parser::ast::RegularQuery& query, std::string_view text,
                               std::vector<ValidationDiagnostic>& out);

}  // namespace graphwarden::validator
