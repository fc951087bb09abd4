/*
 * Lower-cases UTF-8 text: pure ASCII goes byte by byte, anything else is first decoded into code
 * points kept beside their byte offsets. Each code point then takes one route: an invalid byte is
 * copied, capital sigma is settled by its neighbours, a special mapping is appended as a string,
 * and the rest go through the run table. Both range tables are binary-searched, so their order is
 * checked at compile time.
 */
#include "util/unicode_lower.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "util/utf8.h"

namespace graphwarden {
namespace {

// With first 0x100, stride 2 and delta 1, a run maps 0x102 to 0x103 and leaves 0x101 as it is.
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
constexpr uint32_t kInvalid = util::kInvalidUtf8;

// Ranges may not share even an endpoint: the lookups examine only the last range starting at or
// before the code point.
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

uint32_t lower_simple(uint32_t cp) {
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                             [](uint32_t c, const LowerRun& run) { return c < run.first; });
  if (it == std::begin(kLowerRuns)) return cp;
  const LowerRun& run = *std::prev(it);
  if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
  return static_cast<uint32_t>(static_cast<int64_t>(cp) + run.delta);
}

uint8_t sigma_class(uint32_t cp) {
  // An invalid byte is neither cased nor ignorable, so it ends the sigma scan in either direction.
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
  // Still 0 when the sigma opens the text, and kCaseIgnorable when only skipped characters precede
  // it; neither counts as a cased letter.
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
    cps.push_back(util::decode_well_formed(text, i, n));
  }
  for (size_t i = 0; i < cps.size(); ++i) {
    uint32_t cp = cps[i];
    if (cp == kInvalid) {
      // A failed decode has length 1, so this single byte is all the entry stands for.
      out += text[offsets[i]];
    } else if (cp == kCapitalSigma) {
      util::append_utf8(out, is_final_sigma(cps, i) ? kFinalSigma : kSmallSigma);
    } else {
      // Looked up before the runs because a special result can be several code points, which one
      // delta cannot express.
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
