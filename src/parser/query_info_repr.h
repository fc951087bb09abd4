// The text form of a QueryInfo, as its Python repr shows it.
#pragma once

#include <string>

#include "parser/query_info.h"

namespace graphwarden::parser {

// "QueryInfo(is_valid=true, labels=[...], rel_types=[...], properties=[...],
// errors=[...])", each list's items quoted.
std::string repr(const QueryInfo& info);

}  // namespace graphwarden::parser
