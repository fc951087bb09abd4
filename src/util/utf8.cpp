/*
 * Converts between UTF-8 bytes and code points, and counts the latter. The strict decoder takes
 * the length and smallest legal value from the lead byte, gathers six bits from each continuation
 * byte, and range-checks the result last.
 */
#include "util/utf8.h"

namespace graphwarden::util {

uint32_t decode_well_formed(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t b0 = byte(i);
  // Holds for every failure return too, so a caller stepping by length moves past one bad byte and
  // tries again.
  length = 1;
  if (b0 < 0x80) return b0;
  size_t n;
  uint32_t cp;
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalidUtf8;
  }
  if (i + n > text.size()) return kInvalidUtf8;
  for (size_t k = 1; k < n; ++k) {
    uint8_t b = byte(i + k);
    if (!is_utf8_continuation(static_cast<char>(b))) return kInvalidUtf8;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The bytes C0 80 gather to 0, below the two-byte minimum of 0x80, and are rejected as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalidUtf8;
  length = n;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+03A3 gives 0xCE here and 0xA3 next.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t code_point_count(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += !is_utf8_continuation(c);
  return n;
}

}  // namespace graphwarden::util
