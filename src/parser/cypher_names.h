// How a name (label, type, property key) must be written in a query.
#pragma once

#include <string>
#include <string_view>

namespace graphwarden::parser {

// Whether `name` may stand bare: an ASCII identifier (letter or underscore,
// then letters, digits, underscores) that is not a word the grammar
// reserves (grammar::kReservedWords).
bool is_bare_name(std::string_view name);

// `name` as it must be written: bare when it may stand bare, else between
// backticks.
std::string written_name(std::string_view name);

}  // namespace graphwarden::parser
