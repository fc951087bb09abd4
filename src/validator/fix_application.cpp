// Fix application: the pair-replacement engine behind apply_fixes and the
// span-exact edits of auto_correct. The validation driver lives in
// validator.cpp.
#include <string.h>  // memmem
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "util/utf8.h"
#include "validator/validator.h"

namespace graphwarden::validator {
namespace {

void replace_all(std::string& out, std::string_view text, std::string_view original,
                 std::string_view replacement) {
  out.clear();
  if (original.empty()) {
    // Matches before every character and after the last one.
    out.reserve(text.size() + (text.size() + 1) * replacement.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (!util::is_utf8_continuation(text[i])) out += replacement;
      out += text[i];
    }
    out += replacement;
    return;
  }
  size_t pos = 0;
  for (;;) {
    const void* found =
        memmem(text.data() + pos, text.size() - pos, original.data(), original.size());
    if (!found) break;
    size_t hit = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    out.append(text, pos, hit - pos);
    out += replacement;
    pos = hit + original.size();
  }
  out.append(text, pos);
}

bool occurs_in(std::string_view text, std::string_view original) {
  return original.empty() ||
         memmem(text.data(), text.size(), original.data(), original.size()) != nullptr;
}

std::string apply_sequentially(std::string current, const FixPair* first, const FixPair* last) {
  std::string next;
  for (; first != last; ++first) {
    // Each fix rescans the text as the previous fixes left it. A fix whose
    // original no longer occurs costs one search and no copy.
    if (!occurs_in(current, first->first)) continue;
    replace_all(next, current, first->first, first->second);
    current.swap(next);
  }
  return current;
}

// Applies a run of pairs whose originals are all non-empty, with the result
// of applying them one after another, but without a pass over the whole text
// per pair.
//
// The text is a doubly linked list of bytes (node 0 is a head sentinel), so a
// replacement costs what it removes and writes. The starting text is searched
// once for every original; each hit is kept as a candidate: the node of its
// first byte. A replacement takes out the bytes of an occurrence and links
// new nodes in their place; an occurrence of any original in the new text
// that does not contain a new node (or, when nothing was written, does not
// straddle the place of the removed bytes) consists of bytes that were
// already adjacent, so it was a candidate before. Hence after each pair only
// the neighbourhood of what it wrote is searched again, as far as the longest
// original still to come reaches. Candidates go stale when their bytes are
// replaced: each is checked against the list when its pair comes.
class IndexedFixes {
 public:
  IndexedFixes(std::string_view text, const FixPair* pairs, size_t count)
      : pairs_(pairs), count_(count) {
    const size_t n = text.size();
    byte_.assign(1, '\0');
    byte_.insert(byte_.end(), text.begin(), text.end());
    next_.resize(n + 1);
    prev_.resize(n + 1);
    for (size_t i = 0; i <= n; ++i) {
      next_[i] = i == n ? kNil : static_cast<uint32_t>(i + 1);
      prev_[i] = i == 0 ? kNil : static_cast<uint32_t>(i - 1);
    }
    alive_.assign(n + 1, 1);
    mark_.assign(n + 1, 0);

    pair_original_.resize(count);
    reach_after_.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
      std::string_view original = pairs[i].first;
      auto [it, added] =
          original_id_.try_emplace(original, static_cast<uint32_t>(originals_.size()));
      if (added) {
        originals_.push_back(original);
        candidates_.emplace_back();
        last_use_.push_back(i);
      } else {
        last_use_[it->second] = i;
      }
      pair_original_[i] = it->second;
      ++pairs_of_length_[original.size()];
      if (original.size() == 1) {
        one_byte_.set(static_cast<unsigned char>(original[0]));
      } else {
        two_bytes_.set(two_bytes(original.data()));
      }
    }
    for (size_t i = count; i-- > 1;) {
      reach_after_[i - 1] = std::max(reach_after_[i], pairs[i].first.size());
    }
    for (const auto& entry : pairs_of_length_) lengths_.push_back(entry.first);
    std::sort(lengths_.begin(), lengths_.end());

    for (size_t p = 0; p < n; ++p) {
      if (!may_start(text, p)) continue;
      for (size_t len : lengths_) {
        if (p + len > n) break;
        auto it = original_id_.find(text.substr(p, len));
        if (it != original_id_.end()) {
          candidates_[it->second].push_back(static_cast<uint32_t>(p + 1));
        }
      }
    }
  }

  // False when the text would outgrow 32-bit node numbers.
  [[nodiscard]] bool run() {
    if (byte_.size() >= kNil) return false;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> chosen;
    std::vector<uint32_t> anchors;
    for (size_t step = 0; step < count_; ++step) {
      const uint32_t id = pair_original_[step];
      const std::string_view original = originals_[id];
      const std::string_view replacement = pairs_[step].second;
      forget_length(original.size());

      std::vector<uint32_t>& candidates = candidates_[id];
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      starts.clear();
      for (uint32_t node : candidates) {
        if (occurs_at(node, original)) starts.push_back(node);
      }
      // Every occurrence found now is replaced or overlaps a replaced one,
      // so none survives this step; new ones are found around the writes.
      candidates.clear();
      if (starts.empty()) continue;

      const auto stamp = static_cast<uint32_t>(step + 1);
      for (uint32_t node : starts) mark_[node] = stamp;
      chosen.clear();
      for (uint32_t node : starts) choose_in_cluster(node, original.size(), stamp, chosen);

      if (byte_.size() + chosen.size() * replacement.size() >= kNil) return false;
      anchors.clear();
      for (uint32_t node : chosen) {
        anchors.push_back(replace_at(node, original.size(), replacement));
      }

      const size_t reach = reach_after_[step];
      if (reach == 0) continue;
      for (uint32_t anchor : anchors) {
        if (replacement.empty()) {
          // The anchor is the byte before the removed ones. When it was
          // itself removed, a neighbouring removal left the same junction
          // and searches it. Nothing can straddle the start or the end.
          if (anchor == 0 || !alive_[anchor] || next_[anchor] == kNil) continue;
          search_around(next_[anchor], 0, reach, step);
        } else {
          search_around(anchor, replacement.size(), reach, step);
        }
      }
    }
    return true;
  }

  std::string text() const {
    std::string out;
    for (uint32_t node = next_[0]; node != kNil; node = next_[node]) out += byte_[node];
    return out;
  }

 private:
  static constexpr uint32_t kNil = std::numeric_limits<uint32_t>::max();

  void forget_length(size_t len) {
    if (--pairs_of_length_[len] == 0) {
      lengths_.erase(std::find(lengths_.begin(), lengths_.end(), len));
    }
  }

  static size_t two_bytes(const char* at) {
    return static_cast<size_t>(static_cast<unsigned char>(at[0])) << 8 |
           static_cast<unsigned char>(at[1]);
  }

  // Whether some original can start at text[p]: most bytes are ruled out
  // without a look-up.
  bool may_start(std::string_view text, size_t p) const {
    return one_byte_[static_cast<unsigned char>(text[p])] ||
           (p + 1 < text.size() && two_bytes_[two_bytes(text.data() + p)]);
  }

  bool occurs_at(uint32_t node, std::string_view original) const {
    if (!alive_[node]) return false;
    for (char c : original) {
      if (node == kNil || byte_[node] != c) return false;
      node = next_[node];
    }
    return true;
  }

  // Occurrences less than `len` apart overlap, and the left-to-right scan
  // takes the first of such a chain, then the first that starts after it,
  // and so on. Chains are independent, so each is resolved from its head:
  // an occurrence with no other one in the `len - 1` bytes before it.
  void choose_in_cluster(uint32_t node, size_t len, uint32_t stamp,
                         std::vector<uint32_t>& chosen) const {
    uint32_t back = prev_[node];
    for (size_t i = 1; i < len && back != 0; ++i, back = prev_[back]) {
      if (mark_[back] == stamp) return;  // not the head of its chain
    }
    size_t blocked = 0;  // bytes of the last chosen occurrence still ahead
    for (;;) {
      if (blocked == 0) {
        chosen.push_back(node);
        blocked = len;
      }
      uint32_t ahead = next_[node];
      size_t distance = 1;
      while (ahead != kNil && distance < len && mark_[ahead] != stamp) {
        ahead = next_[ahead];
        ++distance;
      }
      if (ahead == kNil || distance >= len) return;
      blocked = blocked > distance ? blocked - distance : 0;
      node = ahead;
    }
  }

  // Replaces the `len` bytes from `node` on. Returns the first written node,
  // or the node before the removed bytes when nothing is written.
  uint32_t replace_at(uint32_t node, size_t len, std::string_view replacement) {
    const uint32_t before = prev_[node];
    uint32_t after = node;
    for (size_t i = 0; i < len; ++i) {
      alive_[after] = 0;
      after = next_[after];
    }
    uint32_t last = before;
    uint32_t first = before;
    for (char c : replacement) {
      const auto added = static_cast<uint32_t>(byte_.size());
      byte_.push_back(c);
      next_.push_back(kNil);
      prev_.push_back(last);
      alive_.push_back(1);
      mark_.push_back(0);
      next_[last] = added;
      if (last == before) first = added;
      last = added;
    }
    next_[last] = after;
    if (after != kNil) prev_[after] = last;
    return first;
  }

  // Records as candidates the occurrences of originals still to come that
  // contain one of the `written` nodes from `start` on, or, when nothing was
  // written, that straddle the junction just before `start`.
  void search_around(uint32_t start, size_t written, size_t reach, size_t step) {
    size_t before = 0;
    uint32_t from = start;
    while (before + 1 < reach && prev_[from] != 0) {
      from = prev_[from];
      ++before;
    }
    window_.clear();
    window_nodes_.clear();
    const size_t limit = before + written + reach - 1;
    for (uint32_t node = from; node != kNil && window_.size() < limit; node = next_[node]) {
      window_ += byte_[node];
      window_nodes_.push_back(node);
    }
    const std::string_view window = window_;
    for (size_t p = 0; p < before + written; ++p) {
      if (!may_start(window, p)) continue;
      for (size_t len : lengths_) {
        if (p + len > window.size()) break;
        if (p + len <= before) continue;  // lies wholly before the junction
        auto it = original_id_.find(window.substr(p, len));
        if (it != original_id_.end() && last_use_[it->second] > step) {
          candidates_[it->second].push_back(window_nodes_[p]);
        }
      }
    }
  }

  const FixPair* pairs_;
  size_t count_;
  // The text: node 0 is the head; bytes, links, and whether still linked.
  std::vector<char> byte_;
  std::vector<uint32_t> next_;
  std::vector<uint32_t> prev_;
  std::vector<uint8_t> alive_;
  std::vector<uint32_t> mark_;  // step + 1 for the occurrences of that step
  // The distinct originals, their candidate start nodes, their last pair.
  std::unordered_map<std::string_view, uint32_t> original_id_;
  std::vector<std::string_view> originals_;
  std::vector<std::vector<uint32_t>> candidates_;
  std::vector<size_t> last_use_;
  std::vector<uint32_t> pair_original_;
  // Longest original among the pairs after each one.
  std::vector<size_t> reach_after_;
  // Original lengths of the pairs not yet applied, ascending.
  std::unordered_map<size_t, size_t> pairs_of_length_;
  std::vector<size_t> lengths_;
  // The originals' one-byte texts and first two bytes.
  std::bitset<256> one_byte_;
  std::bitset<65536> two_bytes_;
  std::string window_;
  std::vector<uint32_t> window_nodes_;
};

// Below this many pairs one pass per pair is cheaper than indexing the text
// (measured: the two break even at 64 to 128 pairs on texts of 2 to 200 KB).
constexpr size_t kIndexedFromPairs = 128;

}  // namespace

std::string apply_fixes_sequential(std::string_view text, const std::vector<FixPair>& fixes) {
  return apply_sequentially(std::string(text), fixes.data(), fixes.data() + fixes.size());
}

std::string apply_fixes_indexed(std::string_view text, const std::vector<FixPair>& fixes) {
  std::string current(text);
  const FixPair* const end = fixes.data() + fixes.size();
  for (const FixPair* first = fixes.data(); first != end;) {
    // An empty original rewrites the whole text anyway: applied directly.
    if (first->first.empty()) {
      current = apply_sequentially(std::move(current), first, first + 1);
      ++first;
      continue;
    }
    const FixPair* last = first;
    while (last != end && !last->first.empty()) ++last;
    IndexedFixes run(current, first, static_cast<size_t>(last - first));
    current = run.run() ? run.text() : apply_sequentially(std::move(current), first, last);
    first = last;
  }
  return current;
}

std::string apply_fixes(std::string_view text, const std::vector<FixPair>& fixes) {
  if (fixes.size() < kIndexedFromPairs) return apply_fixes_sequential(text, fixes);
  return apply_fixes_indexed(text, fixes);
}

std::optional<std::string> auto_correct(std::string_view query,
                                        const std::vector<ValidationDiagnostic>& diagnostics,
                                        bool safe_only) {
  std::vector<const TextEdit*> edits;
  for (const ValidationDiagnostic& diag : diagnostics) {
    if (diag.severity != Severity::Error) continue;
    if (!diag.suggestion || !diag.edit) return std::nullopt;
    if (safe_only && diag.suggestion_safe != true) return std::nullopt;
    const ByteRange& range = diag.edit->range;
    if (range.begin > range.end || range.end > query.size()) return std::nullopt;
    edits.push_back(&*diag.edit);
  }
  std::sort(edits.begin(), edits.end(), [](const TextEdit* a, const TextEdit* b) {
    return std::pair(a->range.begin, a->range.end) < std::pair(b->range.begin, b->range.end);
  });
  std::string out;
  out.reserve(query.size());
  size_t copied = 0;  // query bytes written or replaced so far
  const TextEdit* previous = nullptr;
  for (const TextEdit* edit : edits) {
    if (previous && edit->range == previous->range) {
      // Two findings on one occurrence: one repair when they agree.
      if (edit->text != previous->text) return std::nullopt;
      continue;
    }
    if (edit->range.begin < copied) return std::nullopt;  // overlapping repairs
    out.append(query, copied, edit->range.begin - copied);
    out += edit->text;
    copied = edit->range.end;
    previous = edit;
  }
  out.append(query, copied);
  return out;
}

}  // namespace graphwarden::validator
