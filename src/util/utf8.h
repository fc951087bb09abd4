// The project's UTF-8 helpers: the lenient decoder the parser and the
// reprs read with, the strict one for case mapping, the encoder and counts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace graphwarden::util {

// Whether the byte continues a multi-byte character.
constexpr bool is_utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Bytes in the character starting with `lead` (1 for a stray byte).
constexpr uint32_t utf8_length(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Decodes the character at `p` (at most `avail` bytes, at least one) and
// sets `length` to the bytes it takes. Nothing is checked: a stray byte
// reads as itself, a truncated sequence as what its bytes give.
inline char32_t decode_utf8(const char* p, size_t avail, uint32_t& length) {
  const auto lead = static_cast<unsigned char>(p[0]);
  length = static_cast<uint32_t>(std::min<size_t>(utf8_length(lead), avail));
  if (length == 1) return lead;
  char32_t cp = lead & (0x7F >> length);
  for (uint32_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
  return cp;
}

// Decodes the code point starting at s[i] (as decode_utf8) and advances i
// past it.
inline char32_t next_code_point(std::string_view s, size_t& i) {
  uint32_t length = 0;
  const char32_t cp = decode_utf8(s.data() + i, s.size() - i, length);
  i += length;
  return cp;
}

// What decode_well_formed gives for bytes that are not well-formed UTF-8.
inline constexpr uint32_t kInvalidUtf8 = 0xFFFFFFFF;

// Decodes one well-formed UTF-8 sequence at text[i] and sets `length`;
// kInvalidUtf8 (length 1) for anything else: stray continuation bytes,
// overlong forms, surrogates, truncated sequences and values beyond U+10FFFF.
uint32_t decode_well_formed(std::string_view text, size_t i, size_t& length);

// Appends the UTF-8 encoding of `cp` (any value up to U+10FFFF, surrogates
// included as their three-byte form).
void append_utf8(std::string& out, char32_t cp);

// Number of code points in valid UTF-8 text.
size_t code_point_count(std::string_view s);

}  // namespace graphwarden::util
