// JSON string escaping shared by every JSON writer of the project.
#pragma once

#include <string>
#include <string_view>

namespace graphwarden::util {

// The escape JSON strings and debug-quoted names share for `c`: quote,
// backslash, tab, carriage return and line feed; empty for anything else.
constexpr std::string_view common_escape(char32_t c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\n': return "\\n";
    default: return {};
  }
}

// Appends `s` as a JSON string literal, quotes included: `"` and `\` are
// backslash-escaped, U+0008, U+000C, U+000A, U+000D and U+0009 use their
// short escapes, every other byte below 0x20 becomes \u00XX (lowercase hex),
// and everything else (U+007F and all non-ASCII text) is copied as is.
void append_json_string(std::string& out, std::string_view s);

}  // namespace graphwarden::util
