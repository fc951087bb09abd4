#include "validator/semantic/closest_name.h"

#include <algorithm>
#include <array>

#include "util/unicode_lower.h"

namespace graphwarden::validator {
namespace {

// Two rows of the distance table; on the stack for names of ordinary
// length, on the heap beyond.
class Rows {
 public:
  explicit Rows(size_t width) {
    if (width > kInline) {
      heap_.resize(2 * width);
      prev_ = heap_.data();
    } else {
      prev_ = inline_.data();
    }
    cur_ = prev_ + width;
  }
  size_t* prev() { return prev_; }
  size_t* cur() { return cur_; }
  void swap() { std::swap(prev_, cur_); }

 private:
  static constexpr size_t kInline = 128;
  std::array<size_t, 2 * kInline> inline_;
  std::vector<size_t> heap_;
  size_t* prev_;
  size_t* cur_;
};

// Which byte values (modulo 64) a text holds.
uint64_t byte_set(std::string_view text) {
  uint64_t set = 0;
  for (char c : text) set |= uint64_t{1} << (static_cast<unsigned char>(c) & 63);
  return set;
}

// A lower bound of the edit distance of two texts from their byte sets:
// every byte value of one text that the other lacks takes an edit, and one
// edit (a substitution) removes at most one such value from each side.
size_t byte_set_bound(uint64_t a, uint64_t b) {
  // The bits set, counted in the word: std::popcount is a library call on
  // targets built without the instruction.
  const auto bit_count = [](uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<size_t>((x * 0x0101010101010101ULL) >> 56);
  };
  return std::max(bit_count(a & ~b), bit_count(b & ~a));
}

// Edit distance of a fixed pattern of at most 64 bytes to any text, one
// machine word per column (Myers' bit-parallel algorithm in Hyyrö's form
// for the whole-text distance).
class BitParallelDistance {
 public:
  explicit BitParallelDistance(std::string_view pattern) : size_(pattern.size()) {
    masks_.fill(0);
    for (size_t i = 0; i < pattern.size(); ++i) {
      masks_[static_cast<unsigned char>(pattern[i])] |= uint64_t{1} << i;
    }
  }
  static bool fits(std::string_view pattern) { return !pattern.empty() && pattern.size() <= 64; }

  size_t operator()(std::string_view text) const {
    const uint64_t last = uint64_t{1} << (size_ - 1);
    uint64_t pv = ~uint64_t{0};
    uint64_t mv = 0;
    size_t score = size_;
    for (char c : text) {
      const uint64_t eq = masks_[static_cast<unsigned char>(c)];
      const uint64_t xv = eq | mv;
      const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
      uint64_t ph = mv | ~(xh | pv);
      uint64_t mh = pv & xh;
      if (ph & last) {
        ++score;
      } else if (mh & last) {
        --score;
      }
      ph = (ph << 1) | 1;  // the first row grows by one per text byte
      mh <<= 1;
      pv = mh | ~(xv | ph);
      mv = ph & xv;
    }
    return score;
  }

 private:
  std::array<uint64_t, 256> masks_;
  size_t size_;
};

}  // namespace

// A cell (i, j) of the table is at least |i - j|, so a path of cost at most
// kMaxSuggestionDistance never leaves the band of cells within that distance
// of the diagonal: only the band is computed, everything outside it counts as
// kMaxSuggestionDistance + 1. The work is linear in the length. The
// computation also stops as soon as a whole row exceeds the bound.
size_t bounded_distance(std::string_view a, std::string_view b) {
  constexpr size_t kMax = kMaxSuggestionDistance;
  constexpr size_t kOut = kMax + 1;
  const size_t n = a.size();
  const size_t m = b.size();
  Rows rows(m + 2);
  size_t* prev = rows.prev();
  std::fill(prev, prev + m + 2, kOut);
  std::fill(rows.cur(), rows.cur() + m + 2, kOut);
  for (size_t j = 0; j <= std::min(m, kMax); ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    prev = rows.prev();
    size_t* cur = rows.cur();
    const size_t lo = i > kMax ? i - kMax : 1;
    const size_t hi = std::min(m, i + kMax);
    cur[lo - 1] = lo == 1 ? std::min(i, kOut) : kOut;
    size_t row_min = cur[lo - 1];
    for (size_t j = lo; j <= hi; ++j) {
      size_t substitution = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitution, kOut});
      row_min = std::min(row_min, cur[j]);
    }
    cur[hi + 1] = kOut;
    if (row_min > kMax) return kOut;
    rows.swap();
  }
  return std::min(rows.prev()[m], kOut);
}

NameIndex::NameIndex(const std::vector<std::string_view>& names) {
  entries_.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string lowered = unicode_lower(names[i]);
    const uint64_t bytes = byte_set(lowered);
    entries_.push_back(Entry{std::move(lowered), bytes, static_cast<uint32_t>(i), names[i]});
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& x, const Entry& y) {
    if (x.lowered.size() != y.lowered.size()) return x.lowered.size() < y.lowered.size();
    return x.order < y.order;
  });
}

std::vector<std::string_view> NameIndex::names() const {
  std::vector<std::string_view> out(entries_.size());
  for (const Entry& entry : entries_) out[entry.order] = entry.name;
  return out;
}

std::optional<std::string_view> NameIndex::closest(std::string_view name,
                                                   uint64_t* computations) const {
  if (entries_.empty()) return std::nullopt;
  const std::string lowered = unicode_lower(name);
  // Lengths further apart than the bound are further apart in distance too.
  const size_t shortest =
      lowered.size() > kMaxSuggestionDistance ? lowered.size() - kMaxSuggestionDistance : 0;
  const size_t longest = lowered.size() + kMaxSuggestionDistance;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), shortest,
                             [](const Entry& e, size_t size) { return e.lowered.size() < size; });
  const uint64_t bytes = byte_set(lowered);
  std::optional<BitParallelDistance> fast;
  if (BitParallelDistance::fits(lowered)) fast.emplace(lowered);
  const Entry* best = nullptr;
  size_t best_distance = kMaxSuggestionDistance + 1;
  uint64_t computed = 0;
  for (; it != entries_.end() && it->lowered.size() <= longest; ++it) {
    if (byte_set_bound(bytes, it->bytes) > kMaxSuggestionDistance) continue;
    ++computed;
    const size_t d = fast ? std::min((*fast)(it->lowered), kMaxSuggestionDistance + 1)
                          : bounded_distance(lowered, it->lowered);
    // Nearest first, then first in the list.
    if (d < best_distance || (d == best_distance && best && it->order < best->order)) {
      best = &*it;
      best_distance = d;
      // Only names of the same length are at distance 0, and they are met
      // in list order: nothing later can be better.
      if (d == 0) break;
    }
  }
  if (computations) *computations += computed;
  if (!best) return std::nullopt;
  return best->name;
}

SchemaNames::SchemaNames(const schema::Schema& schema)
    : labels_(schema.node_labels()), rel_types_(schema.rel_types()) {
  for (const auto& [label, props] : schema.nodes) {
    if (!props.empty()) node_properties_.emplace(label, NameIndex(schema.node_properties(label)));
  }
  for (const auto& [type, rel] : schema.relationships) {
    if (!rel.properties.empty()) {
      rel_properties_.emplace(type, NameIndex(schema.rel_properties(type)));
    }
  }
}

const NameIndex& SchemaNames::node_properties(std::string_view label) const {
  auto it = node_properties_.find(label);
  return it == node_properties_.end() ? none_ : it->second;
}

const NameIndex& SchemaNames::rel_properties(std::string_view rel_type) const {
  auto it = rel_properties_.find(rel_type);
  return it == rel_properties_.end() ? none_ : it->second;
}

}  // namespace graphwarden::validator
