// Mistakes that text generators make in Cypher queries: SQL habits, text
// around the query. Looked for only in a query that did not parse, so that
// the syntax error can be followed by what to write instead.
#pragma once

#include <optional>
#include <string_view>

#include "validator/diagnostics.h"

namespace graphwarden::validator {

// The first mistake found in `text` (in the order: prose before the query,
// Markdown fence, prose after it, SELECT, GROUP BY / HAVING, x NOT IN list,
// a quote doubled inside a string), as an error diagnostic, or nullopt.
std::optional<ValidationDiagnostic> find_query_mistake(std::string_view text);

}  // namespace graphwarden::validator
