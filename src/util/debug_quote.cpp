#include "util/debug_quote.h"

#include <algorithm>
#include <cstdio>

#include "util/json_escape.h"
#include "util/utf8.h"

namespace graphwarden::util {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

constexpr Range kEscaped[] = {
#include "util/debug_quote_table.inc"
};

// The bisection in needs_unicode_escape depends on this order, so a misplaced or overlapping range
// stops the build.
constexpr bool ranges_sorted() {
  for (size_t i = 1; i < std::size(kEscaped); ++i) {
    if (kEscaped[i].first <= kEscaped[i - 1].last) return false;
  }
  return true;
}
static_assert(ranges_sorted(), "escape ranges must be sorted and disjoint");

}  // namespace

bool needs_unicode_escape(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return false;
  // Finds the first range that starts after `cp`; only the range just before it can contain `cp`.
  auto it = std::upper_bound(std::begin(kEscaped), std::end(kEscaped), cp,
                             [](char32_t v, const Range& r) { return v < r.first; });
  if (it == std::begin(kEscaped)) return false;
  --it;
  return cp <= it->last;
}

void append_debug_quoted(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // next_code_point advances `i`, so `start` is kept to copy the character's bytes unchanged.
    size_t start = i;
    char32_t cp = next_code_point(s, i);
    if (std::string_view e = common_escape(cp); !e.empty()) {
      out += e;
      continue;
    }
    if (cp == 0) {
      out += "\\0";
      continue;
    }
    if (needs_unicode_escape(cp)) {
      char buf[16];
      int n = std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out.append(buf, static_cast<size_t>(n));
    } else {
      out.append(s.data() + start, i - start);
    }
  }
  out += '"';
}

}  // namespace graphwarden::util
