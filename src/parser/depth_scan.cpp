#include "parser/depth_scan.h"

#include <cstddef>
#include <cstdint>

namespace graphwarden::parser {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define GW_STACK_HUNGRY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GW_STACK_HUNGRY 1
#endif
#endif

// What one level costs, parsing, building and checking together (measured on
// a painted stack, optimised build): a COUNT { } level about 7 KiB, a list or
// CASE level about 3 KiB, on top of about 25 KiB for any query; a link of an
// operator chain well under 0.1 KiB. A build with AddressSanitizer takes
// three to six times as much. Half of a 256 KiB thread is left to the
// interpreter and the caller.
#ifdef GW_STACK_HUNGRY
constexpr size_t kInlineLevels = 2;
constexpr size_t kInlineOperators = 64;
#else
constexpr size_t kInlineLevels = 12;
constexpr size_t kInlineOperators = 400;
#endif

constexpr bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}

// `word` (upper case) equals `w` ignoring ASCII case.
bool word_is(std::string_view w, std::string_view word) {
  if (w.size() != word.size()) return false;
  for (size_t i = 0; i < w.size(); ++i) {
    if ((static_cast<unsigned char>(w[i]) & 0xDF) != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

}  // namespace

bool needs_large_stack(std::string_view text) {
  size_t depth = 0;
  size_t deepest = 0;
  size_t cases = 0;
  size_t operators = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '(':
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        ++i;
        continue;
      case ')':
      case ']':
      case '}':
        if (depth > 0) --depth;
        ++i;
        continue;
      case '+':
      case '-':
      case '*':
      case '/':
      case '%':
      case '^':
      case '.':
      case '<':
      case '>':
      case '=':
        ++operators;
        ++i;
        continue;
      default:
        break;
    }
    if (!is_word_byte(c)) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < n && is_word_byte(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view w = text.substr(start, i - start);
    if (w.size() > 4 || w.size() < 2) continue;
    if (word_is(w, "CASE")) {
      ++cases;
    } else if (word_is(w, "AND") || word_is(w, "OR") || word_is(w, "XOR") || word_is(w, "NOT") ||
               word_is(w, "IS") || word_is(w, "IN")) {
      ++operators;
    }
  }
  return deepest + cases > kInlineLevels || operators > kInlineOperators;
}

}  // namespace graphwarden::parser
