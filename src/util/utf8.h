// Small UTF-8 helpers for text already known to be valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace graphwarden::util {

// Decodes the code point starting at s[i] and advances i past it. The text
// must be valid UTF-8.
char32_t next_code_point(std::string_view s, size_t& i);
// Appends the UTF-8 encoding of `cp` (any value up to U+10FFFF, surrogates
// included as their three-byte form).
void append_utf8(std::string& out, char32_t cp);
// Number of code points in valid UTF-8 text.
size_t code_point_count(std::string_view s);

}  // namespace graphwarden::util
