#include "util/unicode_lower.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "util/utf8.h"

namespace graphwarden {
namespace {

struct LowerRun {
  uint32_t first;
  uint32_t last;
  uint8_t stride;  // 1: every code point of [first, last]; 2: every other one
  int32_t delta;
};
struct LowerSpecial {
  uint32_t code_point;
  std::string_view lower;  // UTF-8
};
struct SigmaClassRange {
  uint32_t first;
  uint32_t last;
  uint8_t cls;
};

#include "util/unicode_lower_table.inc"

constexpr uint8_t kCaseIgnorable = 1;
constexpr uint8_t kCased = 2;
constexpr uint32_t kCapitalSigma = 0x03A3;
constexpr uint32_t kSmallSigma = 0x03C3;
constexpr uint32_t kFinalSigma = 0x03C2;
constexpr uint32_t kInvalid = 0xFFFFFFFF;

constexpr bool runs_sorted() {
  for (size_t i = 1; i < std::size(kLowerRuns); ++i) {
    if (kLowerRuns[i].first <= kLowerRuns[i - 1].last) return false;
  }
  for (size_t i = 1; i < std::size(kSigmaClasses); ++i) {
    if (kSigmaClasses[i].first <= kSigmaClasses[i - 1].last) return false;
  }
  return true;
}
static_assert(runs_sorted(), "generated case tables must be sorted and disjoint");

// Decodes one well-formed UTF-8 sequence at text[i]; kInvalid (length 1) for
// anything else: stray continuation bytes, overlong forms, surrogates,
// truncated sequences and values beyond U+10FFFF.
uint32_t decode(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t b0 = byte(i);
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
    return kInvalid;
  }
  if (i + n > text.size()) return kInvalid;
  for (size_t k = 1; k < n; ++k) {
    uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  length = n;
  return cp;
}

uint32_t lower_simple(uint32_t cp) {
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                             [](uint32_t c, const LowerRun& run) { return c < run.first; });
  if (it == std::begin(kLowerRuns)) return cp;
  const LowerRun& run = *std::prev(it);
  if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
  return static_cast<uint32_t>(static_cast<int64_t>(cp) + run.delta);
}

uint8_t sigma_class(uint32_t cp) {
  if (cp == kInvalid) return 0;
  auto it = std::upper_bound(std::begin(kSigmaClasses), std::end(kSigmaClasses), cp,
                             [](uint32_t c, const SigmaClassRange& r) { return c < r.first; });
  if (it == std::begin(kSigmaClasses)) return 0;
  const SigmaClassRange& range = *std::prev(it);
  return cp <= range.last ? range.cls : 0;
}

// Capital sigma at index i of the decoded text is final when a cased letter
// precedes it and none follows, case-ignorable characters skipped between.
bool is_final_sigma(const std::vector<uint32_t>& cps, size_t i) {
  size_t j = i;
  uint8_t cls = 0;
  while (j > 0) {
    cls = sigma_class(cps[--j]);
    if (cls != kCaseIgnorable) break;
  }
  if (cls != kCased) return false;
  for (size_t k = i + 1; k < cps.size(); ++k) {
    cls = sigma_class(cps[k]);
    if (cls != kCaseIgnorable) return cls != kCased;
  }
  return true;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return out;
  }
  // Decode first: the final-sigma rule looks at both neighbours.
  std::vector<uint32_t> cps;
  std::vector<size_t> offsets;
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    offsets.push_back(i);
    cps.push_back(decode(text, i, n));
  }
  for (size_t i = 0; i < cps.size(); ++i) {
    uint32_t cp = cps[i];
    if (cp == kInvalid) {
      out += text[offsets[i]];
    } else if (cp == kCapitalSigma) {
      util::append_utf8(out, is_final_sigma(cps, i) ? kFinalSigma : kSmallSigma);
    } else {
      auto special = std::find_if(std::begin(kLowerSpecials), std::end(kLowerSpecials),
                                  [cp](const LowerSpecial& s) { return s.code_point == cp; });
      if (special != std::end(kLowerSpecials)) {
        out += special->lower;
      } else {
        util::append_utf8(out, lower_simple(cp));
      }
    }
  }
  return out;
}

}  // namespace graphwarden
