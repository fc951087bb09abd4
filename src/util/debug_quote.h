// Quoting of names for human-readable output (reprs and error messages).
#pragma once

#include <string>
#include <string_view>

namespace graphwarden::util {

// Appends `s` between double quotes. Inside, `"` and `\` get a backslash;
// tab, carriage return, line feed and NUL are written \t, \r, \n and \0;
// other non-printable characters and combining marks (characters that extend
// a grapheme) are written \u{hex} in lowercase without leading zeros; all
// other characters are copied as they are. `s` must be valid UTF-8.
void append_debug_quoted(std::string& out, std::string_view s);

// Whether the code point is written as \u{hex} by append_debug_quoted.
bool needs_unicode_escape(char32_t cp);

}  // namespace graphwarden::util

namespace graphwarden::util {

// Appends `items` as a list: "[", each item quoted as append_debug_quoted
// does, separated by ", ", then "]".
template <typename Range>
void append_debug_quoted_list(std::string& out, const Range& items) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    append_debug_quoted(out, item);
  }
  out += ']';
}

}  // namespace graphwarden::util
