/*
 * Builds the text of a QueryInfo by appending each part in turn to one string: the flag as
 * lowercase true or false, then four quoted lists, with the errors last.
 */
#include "parser/query_info_repr.h"

#include "util/debug_quote.h"

namespace graphwarden::parser {

std::string repr(const QueryInfo& info) {
  std::string out = "QueryInfo(is_valid=";
  out += info.is_valid ? "true" : "false";
  out += ", labels=";
  util::append_debug_quoted_list(out, info.labels);
  out += ", rel_types=";
  util::append_debug_quoted_list(out, info.rel_types);
  out += ", properties=";
  util::append_debug_quoted_list(out, info.properties);
  out += ", errors=";
  util::append_debug_quoted_list(out, info.errors);
  out += ')';
  return out;
}

}  // namespace graphwarden::parser
