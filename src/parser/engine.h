// A PEG engine, written as combinator templates so that the compiler inlines
// a grammar's expressions into one function per rule, with memoisation of
// chosen rules for texts that backtrack much.
//
// The engine knows no grammar. A grammar is a set of types, one per rule,
// each deriving from `rule<R, kind, body>`, where the body is built from the
// combinators below:
//
//   seq<Skip, a, b, ...>   a ~ b ~ ...      (the skipper runs between them)
//   choice<a, b, ...>      a | b | ...      (ordered, final once one matched)
//   opt<e>                 e?
//   star<Skip, e>          e*               (greedy; skips before each repeat)
//   plus<Skip, e>          e+               (exactly e ~ e*)
//   at<e>, not_at<e>       &e, !e
//   lit<"x">, ilit<"x">    "x", ^"x"        (exact, ASCII case-insensitive)
//   iwords<"A", "B", ...>  ^"A" | ^"B" | ...  (same result, faster dispatch)
//   name_unless<Skip, W>   !W ~ (LETTER | "_") ~ WORDCHAR*  (same result, the
//                          word read once)
//   range<'a', 'z'>, any, soi, eoi, wb, and the character classes below.
//
// Semantics:
// - Every combinator either succeeds, leaving the position after what it
//   consumed, or fails, leaving the position and the node list as they were.
// - Mode: the engine is either atomic or not. Invoking an atomic or silent
//   rule makes its body and everything it invokes atomic. The skipper only
//   runs in non-atomic mode.
// - Nodes: a rule that is not silent, entered in non-atomic mode outside any
//   lookahead, records a node when it succeeds, unless it passes through
//   (one child of the same span, see `rule`). Nodes are appended to one
//   vector in post-order, a node after its descendants; a failing rule or
//   sequence cuts the vector back, so on success the vector holds the parse
//   tree, which is handed over in pre-order.
// - Failure tracking (only in the second run, made after a failed first one,
//   so a successful parse pays nothing for it): every rule that is not silent
//   reports itself when it fails (or, under a negative lookahead, when it
//   succeeds). Reports keep the furthest rule entry offset (the attempt
//   offset) and the rules tried there; a rule's report replaces the reports
//   made inside it, except when exactly one report was made inside it, which
//   then stands for it, being more specific. Reports made in atomic mode are
//   ignored.
//   Literals are not rules, so a second tracker keeps, the same way, the
//   literal texts ("(", ^"MATCH", ...) that failed at the furthest offset a
//   literal was tried at, in normal mode outside any lookahead. A rule that
//   reports itself stands for the literals tried inside it at its entry
//   offset, and replaces them. The rule reports alone decide the failure's
//   offset; the literals tried there complete what was expected.
// - Memo: a grammar marks the rules that backtracking can enter again at a
//   position already tried (rule<..., true>), and among them those that
//   ordinary texts enter again (rule<..., true, true>: the clauses of a query
//   tried first as a multi-part one). In lazy mode (Limits::memo), the
//   first run over a text of ordinary size keeps the outcomes of the latter
//   from the start, and a run
//   that makes more rule invocations than an ordinary text needs is given up
//   and made again with the memo on for every marked rule from the start. With the memo
//   on, the outcome of every invocation of such a rule is kept under its
//   key: the rule, the
//   position, atomic or normal mode, and the lookahead state. Entering the
//   rule again under the same key replays the outcome instead of running the
//   body: the end position, the nodes it recorded (moved back into place
//   from where the first invocation left them, when nothing has overwritten
//   them since; the rule runs again otherwise) and its effect on failure
//   tracking. That effect composes: an invocation run on empty failure lists
//   ends with the furthest offset it reported at and the rules it left
//   there (and the same for the literals), and applying it to other lists
//   keeps the furthest offset, and appends on a tie. So replay gives the same tree, the same
//   failure and the same position as running the rule, and nested alternatives that re-parse their
//   contents take linear time.
// - Limits: rule invocations are counted and their nesting is bounded (see
//   parser/limits.h); a replayed invocation counts once. A stack check stops
//   the recursion before the thread's stack runs out, as a last safety net
//   (texts that could need much stack run on a large one: see
//   parser/depth_scan.h). Once a limit is hit, every further rule invocation
//   fails at once, so the run unwinds quickly and is reported as
//   "call limit reached". The second run of a rejected text runs rules the
//   first one could pass over (see first bytes below), so it may reach the
//   invocation limit where the first did not; the text is rejected either
//   way, and the result is the same on every run.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "parser/limits.h"
#include "parser/parse_tree.h"
#include "parser/rule.h"
#include "parser/syntax_failure.h"
#include "util/utf8.h"

namespace graphwarden::parser::peg {

enum class RuleKind : uint8_t {
  Normal,  // skipping between elements; a node with children
  Atomic,  // no skipping inside; a node without children
  Silent,  // no skipping inside; no node; never reported
};

enum class Lookahead : uint8_t { None, Positive, Negative };

// When the memo is used: never (the plain engine), from the first
// invocation, or once a run has made more invocations than ordinary texts do.
enum class Memo : uint8_t { Never, Always, Lazy };

#ifdef GRAPHWARDEN_MEMO_FREE
inline constexpr Memo kDefaultMemo = Memo::Never;
#else
inline constexpr Memo kDefaultMemo = Memo::Lazy;
#endif

struct Limits {
  uint32_t max_depth = kMaxRuleDepth;
  uint64_t calls_base = kCallLimitBase;
  uint64_t calls_per_byte = kCallLimitPerByte;
  Memo memo = kDefaultMemo;
};

// What a run cost: rule invocations, the deepest nesting of open rules and
// the invocations answered from the memo (of the first run; for tuning the
// limits), and the invocations of the second run that words a failure.
struct RunStats {
  uint64_t calls = 0;
  uint32_t peak_depth = 0;
  uint64_t memo_hits = 0;
  uint64_t tracking_calls = 0;
};

// A literal's text, as the grammar writes it (NUL-terminated, static).
using Literal = const char*;

// The effect of one invocation on failure tracking: the furthest offset it
// reported at and the rules it left there (in State::memo_rules), and the
// same for the literals (in State::memo_literals).
struct TrackEffect {
  uint32_t track_pos = 0;
  uint32_t list_begin = 0;
  uint32_t expected_count = 0;
  uint32_t unexpected_count = 0;
  uint32_t literal_pos = 0;
  uint32_t literal_begin = 0;
  uint32_t literal_count = 0;
};

// The kept outcome of one invocation of a memoised rule.
struct MemoEntry {
  uint64_t key = 0;         // 0: a free slot
  uint64_t stamp = 0;       // node writes made when the node range was last valid
  uint32_t end = 0;         // the position after a match
  uint32_t node_begin = 0;  // the nodes a match recorded
  uint32_t node_end = 0;
  uint32_t effect = 0;  // failure tracking: State::memo_effects[effect]
  bool matched = false;
};

// Failure lists set aside while a memoised invocation runs on empty ones.
struct TrackSave {
  uint32_t attempt_pos = 0;
  std::vector<Rule> expected;
  std::vector<Rule> unexpected;
  uint32_t literal_pos = 0;
  std::vector<Literal> literals;
};

// Lengths of the failure lists noted when a rule is entered.
struct TrackMark {
  uint32_t expected_len;
  uint32_t unexpected_len;
  uint32_t attempts;
  uint32_t literals_len;
};

// The state of one run. Public data: the combinators are its only users.
class State {
 public:
  State(std::string_view text, bool record_nodes, bool tracking, const Limits& limits);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  const char* const text;
  const uint32_t size;
  uint32_t pos = 0;
  bool atomic = false;
  Lookahead lookahead = Lookahead::None;

  // First run: nodes are recorded. Second run (after a failure): reports are
  // tracked instead.
  const bool record_nodes;
  const bool tracking;
  // Whether an invocation entered now records its node: record_nodes,
  // outside atomic mode and any lookahead.
  bool recording;
  // The node list: `nodes` is kept larger than needed and only its first
  // `node_count` entries are valid, so that appending and cutting back are a
  // store and an assignment.
  std::vector<ParseNode> nodes;
  uint32_t node_count = 0;
  size_t node_room = 0;  // nodes.size(), kept at hand for close_node

  uint32_t depth = 0;
  uint32_t peak_depth = 0;
  const uint32_t max_depth;
  uint64_t calls = 0;
  // The invocations allowed: those of the limits until a limit is hit,
  // none after.
  uint64_t call_budget;
  bool limit_hit = false;
  uint32_t limit_pos = 0;

  uint32_t attempt_pos = 0;
  std::vector<Rule> expected;
  std::vector<Rule> unexpected;
  // The second tracker: literals that failed at the furthest offset.
  uint32_t literal_pos = 0;
  std::vector<Literal> literals;

  // The memo (see above): off until use_memo() turns it on; in lazy mode
  // the first run keeps the rules marked as re-entered by ordinary texts
  // from the start (memo_on without memo_all).
  bool memo_on = false;
  bool memo_all = false;
  const bool memo_lazy;
  bool memo_restart = false;
  uint64_t memo_after;          // invocations before the memo starts
  std::vector<MemoEntry> memo;  // open addressing, power-of-two size
  size_t memo_used = 0;
  std::vector<Rule> memo_rules;           // the failure lists of all entries
  std::vector<TrackEffect> memo_effects;  // the tracking effects of all entries
  std::vector<Literal> memo_literals;     // and their literals
  std::vector<uint64_t> node_stamps;      // per node slot: the write that filled it
  uint64_t node_writes = 0;
  uint64_t memo_hits = 0;

  // The lowest frame address the recursion may reach (null: unchecked).
  const char* stack_floor = nullptr;

  bool at_end() const { return pos >= size; }
  unsigned char peek() const { return static_cast<unsigned char>(text[pos]); }

  void cut_nodes(uint32_t mark) { node_count = mark; }
  // Records the node of rule `r`, matched from `start` to the current
  // position, whose descendants were recorded from `first` on. During the
  // run, nodes are kept in post-order and `subtree_end` holds the index of
  // a node's first descendant (its own index when it has none).
  [[gnu::always_inline]] void close_node(Rule r, uint32_t start, uint32_t first) {
    if (node_count == node_room) [[unlikely]] {
      grow_nodes();
    }
    nodes[node_count] = ParseNode{r, start, pos, first};
    if (memo_on) [[unlikely]] {
      node_stamps[node_count] = ++node_writes;
    }
    ++node_count;
  }
  // True when the nodes recorded from `first` on are one subtree spanning
  // from `start` to the current position.
  [[gnu::always_inline]] bool one_subtree_spans(uint32_t first, uint32_t start) const {
    if (node_count <= first) return false;
    const ParseNode& last = nodes[node_count - 1];
    return last.subtree_end == first && last.start == start && last.end == pos;
  }
  // The nodes recorded, in pre-order, as the tree's node list.
  std::vector<ParseNode> take_nodes();
  // take_nodes' placing of the nodes in `out`, with a stack of ancestors in
  // `open`, which grows as needed when `Checked` (else it holds a slot per
  // node and one more).
  template <bool Checked>
  void to_pre_order(ParseNode* out, std::vector<uint32_t>& open) const;

  // Counts a rule invocation; false (and the limit marked as hit) when a
  // limit does not allow it.
  // (The nesting never passes max_depth, so it can only reach it at a new
  // peak.)
  // The stack is read at a local of the calling frame, which does not make
  // that frame keep a frame pointer as __builtin_frame_address would.
  [[gnu::always_inline]] bool enter_rule() {
    char here;                                      // only its address is used
    const bool over_calls = ++calls > call_budget;  // counted whatever else holds
    if (over_calls || reinterpret_cast<uintptr_t>(&here) < reinterpret_cast<uintptr_t>(stack_floor))
        [[unlikely]] {
      return hit_limit();
    }
    if (depth >= peak_depth) [[unlikely]] {
      if (depth >= max_depth) return hit_limit();
      peak_depth = depth + 1;
    }
    ++depth;
    return true;
  }
  void leave_rule() { --depth; }
  // Counts the invocation of a rule that fails at its first byte: the same
  // limits and figures as entering and leaving it (it takes no stack, so
  // the stack is not checked). Always false.
  // `n` rules passed over in turn: the same as `n` calls of pass_over_rule
  // (the nesting counts when the first of them is within the limits).
  [[gnu::always_inline]] void pass_over_rules(uint32_t n) {
    const bool first_within = calls < call_budget && depth < max_depth;
    calls += n;
    if (calls > call_budget || depth >= max_depth) [[unlikely]] {
      hit_limit();
    }
    if (first_within && depth >= peak_depth) peak_depth = depth + 1;
  }
  [[gnu::always_inline]] bool pass_over_rule() {
    if (++calls > call_budget) [[unlikely]] {
      return hit_limit();
    }
    if (depth >= peak_depth) [[unlikely]] {
      if (depth >= max_depth) return hit_limit();
      peak_depth = depth + 1;
    }
    return false;
  }
  // Counts `n` invocations that fail without further effect, the deepest of
  // them entered `levels` below the current nesting, as if they were made
  // (the stack is checked as on entering the first). False, with nothing
  // counted, when one of them would not be within the limits: they must
  // then be made.
  bool count_failed_calls(uint32_t n, uint32_t levels) {
    char here;  // only its address is used
    if (calls + n > call_budget || depth + levels > max_depth ||
        reinterpret_cast<uintptr_t>(&here) < reinterpret_cast<uintptr_t>(stack_floor)) {
      return false;
    }
    calls += n;
    peak_depth = std::max(peak_depth, depth + levels);
    return true;
  }

  [[gnu::always_inline]] TrackMark track_enter(uint32_t p) const {
    const auto l = p == literal_pos ? static_cast<uint32_t>(literals.size()) : 0;
    if (p != attempt_pos) return {0, 0, 0, l};
    const auto e = static_cast<uint32_t>(expected.size());
    const auto u = static_cast<uint32_t>(unexpected.size());
    return {e, u, e + u, l};
  }
  // Reports rule `r`, entered at `p`, as expected or unexpected. Reports in
  // atomic mode leave no trace, and neither do those before the furthest
  // offset reached (unless the literals tried there are cut back): those
  // are told apart here, the rest is done out of line.
  [[gnu::always_inline]] void report(Rule r, uint32_t p, const TrackMark& mark,
                                     bool as_unexpected) {
    if (atomic || (p < attempt_pos && p != literal_pos)) return;
    report_at(r, p, mark, as_unexpected);
  }
  // Notes that literal `l` failed at the current position.
  [[gnu::always_inline]] void report_literal(Literal l) {
    if (atomic || lookahead != Lookahead::None || pos < literal_pos) return;
    note_literal(l);
  }

  // True when memoised rules go through the memo. In lazy mode, a run that
  // passes the allowance without the memo stops (as if a limit were hit,
  // with memo_restart set) so that it can be made again with the memo from
  // the start: an invocation that started before the memo would not be kept.
  bool use_memo() {
    if (memo_all) return true;
    if (calls < memo_after) return false;
    if (memo_lazy) {
      memo_restart = true;
      hit_limit();
      return false;
    }
    if (!memo_on) start_memo(1024);
    memo_all = true;
    return true;
  }
  static uint64_t memo_key(Rule r, uint32_t p, bool is_atomic, Lookahead la) {
    return (uint64_t{p} << 24 | uint64_t{static_cast<uint16_t>(r)} << 3 | uint64_t{is_atomic} << 2 |
            uint64_t{static_cast<uint8_t>(la)}) +
           1;
  }
  // The entry under `key`, or null.
  MemoEntry* memo_find(uint64_t key);
  // Applies a kept outcome: position, nodes and failure tracking. False
  // (and nothing changed) when its nodes have been overwritten.
  bool memo_replay(MemoEntry& e);
  // Runs the rest of a memoised invocation on empty failure lists: sets the
  // current ones aside.
  void track_isolate(TrackSave& saved);
  // Keeps the outcome of an invocation of the rule under `key`, entered at
  // `p`, whose first node (when it records one) is `node_begin`, then puts
  // the failure lists set aside back under its own.
  void memo_store(uint64_t key, bool matched, bool recorded, uint32_t node_begin, TrackSave* saved);

 private:
  bool hit_limit();
  void grow_nodes();
  void report_at(Rule r, uint32_t p, const TrackMark& mark, bool as_unexpected);
  void note_literal(Literal l);
  void start_memo(size_t slots);
  // The slot of `key`: its entry, or the free slot where it belongs. Keys of
  // nearby positions go to nearby slots, as a run looks them up.
  MemoEntry* slot_for(uint64_t key) {
    const size_t mask = memo.size() - 1;
    size_t i = static_cast<size_t>(((key >> 24) << 2) + ((key >> 3) ^ (key >> 5) ^ key)) & mask;
    while (memo[i].key != 0 && memo[i].key != key) i = (i + 1) & mask;
    return &memo[i];
  }
  // Applies a failure-tracking effect (furthest offset, rules left there),
  // and one on the literal tracker.
  void track_apply(uint32_t pos, const Rule* exp, uint32_t exp_count, const Rule* unexp,
                   uint32_t unexp_count);
  void literals_apply(uint32_t pos, const Literal* lits, uint32_t count);
};

// The two runs as types of their own, so that the combinators are compiled
// once for each: the first run's code holds nothing of failure tracking, and
// the tracking run's nothing of passing rules over by their first byte.
struct FirstRun : State {
  static constexpr bool kTracking = false;
  FirstRun(std::string_view t, const Limits& limits)
      : State(t, /*record_nodes=*/true, /*tracking=*/false, limits) {}
};
struct TrackingRun : State {
  static constexpr bool kTracking = true;
  TrackingRun(std::string_view t, const Limits& limits)
      : State(t, /*record_nodes=*/false, /*tracking=*/true, limits) {}
};

// ---------------------------------------------------------------------------
// First bytes. Every combinator knows, at compile time, the bytes a match of
// it can start with and whether it can match nothing. The first run uses
// this to fail rules that surely fail at the current byte without running
// them (their invocation is still counted), and likewise rules whose body
// opens with a literal of several bytes that is not there (see opening).
// That is not observable: a failed rule leaves no node, and the run that
// reports failures runs every rule.

struct ByteSet {
  uint64_t bits[4]{};
  constexpr void add(unsigned c) { bits[c >> 6] |= uint64_t{1} << (c & 63); }
  constexpr bool has(unsigned char c) const { return ((bits[c >> 6] >> (c & 63)) & 1) != 0; }
  constexpr ByteSet operator|(const ByteSet& o) const {
    return {{bits[0] | o.bits[0], bits[1] | o.bits[1], bits[2] | o.bits[2], bits[3] | o.bits[3]}};
  }
  static constexpr ByteSet all() {
    return {{~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}};
  }
};

struct FirstInfo {
  ByteSet first;
  bool nullable;  // can match without consuming
};

// Cached per type; types that do not say are assumed to match anything.
template <class E>
constexpr FirstInfo first_info_of() {
  if constexpr (requires { E::first_info(); }) {
    return E::first_info();
  } else {
    return {ByteSet::all(), true};
  }
}
template <class E>
inline constexpr FirstInfo kFirstInfo = first_info_of<E>();

// The same first bytes as a table with one entry per byte, for the checks
// made at every rule invocation: one load instead of picking out a bit.
template <class E>
inline constexpr std::array<bool, 256> kFirstByte = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 256; ++c)
    table[c] = kFirstInfo<E>.first.has(static_cast<unsigned char>(c));
  return table;
}();

// ---------------------------------------------------------------------------
// Literal texts as template arguments.

template <size_t N>
struct Text {
  char chars[N]{};
  constexpr Text(const char (&s)[N]) {  // NOLINT: implicit by design
    for (size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  static constexpr uint32_t size() { return N - 1; }
};

constexpr bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_word_char(unsigned char c) {
  return is_ascii_letter(c) || is_digit(c) || c == '_';
}

// ---------------------------------------------------------------------------
// Terminals.

// "x": the next bytes equal the text.
template <Text S>
struct lit {
  static constexpr FirstInfo first_info() {
    FirstInfo info{{}, S.size() == 0};
    if (S.size() > 0) info.first.add(static_cast<unsigned char>(S.chars[0]));
    return info;
  }
  template <class Run>
  static bool match(Run& s) {
    constexpr uint32_t n = S.size();
    bool equal = s.size - s.pos >= n;
    for (uint32_t i = 0; equal && i < n; ++i) equal = s.text[s.pos + i] == S.chars[i];
    if (!equal) {
      if constexpr (Run::kTracking) s.report_literal(S.chars);
      return false;
    }
    s.pos += n;
    return true;
  }
};

// Compares `n` bytes at `p` with `word` ignoring ASCII letter case.
inline bool equals_ignoring_case(const char* p, const char* word, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    const auto w = static_cast<unsigned char>(word[i]);
    if (is_ascii_letter(w) ? (c | 0x20) != (w | 0x20) : c != w) return false;
  }
  return true;
}

inline constexpr std::array<bool, 256> kIsWordChar = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = is_word_char(static_cast<unsigned char>(c));
  return table;
}();

// The length of the run of word characters at `p`, reading at most `limit`
// bytes.
inline uint32_t word_run(const char* p, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && kIsWordChar[static_cast<unsigned char>(p[n])]) ++n;
  return n;
}

// ^"x": the next bytes equal the text when ASCII letters are compared without
// regard to case. The literal's other bytes must be equal, so a match ends on
// a character boundary.
template <Text S>
struct ilit {
  static constexpr FirstInfo first_info() {
    FirstInfo info{{}, S.size() == 0};
    if (S.size() > 0) {
      const auto c = static_cast<unsigned char>(S.chars[0]);
      info.first.add(c);
      if (is_ascii_letter(c)) info.first.add(c ^ 0x20);
    }
    return info;
  }
  template <class Run>
  static bool match(Run& s) {
    constexpr uint32_t n = S.size();
    if (s.size - s.pos < n || !equals_ignoring_case(s.text + s.pos, S.chars, n)) {
      if constexpr (Run::kTracking) s.report_literal(S.chars);
      return false;
    }
    s.pos += n;
    return true;
  }
};

// ^"A" | ^"B" | ... for up to 64 ASCII words: the first word in list order
// that matches is taken. Only the words whose first letter fits are tried.
template <Text... W>
struct iwords {
  static_assert(sizeof...(W) <= 64);
  static constexpr std::array<std::string_view, sizeof...(W)> kWords{
      std::string_view(W.chars, W.size())...};
  static constexpr std::array<uint64_t, 256> kByFirstByte = [] {
    std::array<uint64_t, 256> table{};
    for (size_t i = 0; i < kWords.size(); ++i) {
      const auto c = static_cast<unsigned char>(kWords[i][0]);
      table[c] |= uint64_t{1} << i;
      if (is_ascii_letter(c)) table[c ^ 0x20] |= uint64_t{1} << i;
    }
    return table;
  }();
  static constexpr FirstInfo first_info() {
    FirstInfo info{{}, false};
    for (unsigned c = 0; c < 256; ++c) {
      if (kByFirstByte[c] != 0) info.first.add(c);
    }
    return info;
  }
  static bool match(State& s) {
    if (s.at_end()) return false;
    for (uint64_t m = kByFirstByte[s.peek()]; m != 0; m &= m - 1) {
      const std::string_view w = kWords[static_cast<size_t>(__builtin_ctzll(m))];
      const auto n = static_cast<uint32_t>(w.size());
      if (s.size - s.pos >= n && equals_ignoring_case(s.text + s.pos, w.data(), n)) {
        s.pos += n;
        return true;
      }
    }
    return false;
  }
};

// seq<iwords<W...>, wb> for words of ASCII letters, found in one step: the
// first word in list order that the next bytes start with is taken, and the
// word boundary must follow it. That is the case exactly when the run of
// word characters ahead equals a word that no earlier word is a prefix of.
template <class Words>
struct iwords_whole {
  static constexpr auto& kWords = Words::kWords;
  static constexpr size_t kLongest = [] {
    size_t n = 0;
    for (std::string_view w : kWords) n = std::max(n, w.size());
    return n;
  }();
  static_assert(kLongest < 64);
  static constexpr bool all_letters() {
    for (std::string_view w : kWords) {
      for (char c : w) {
        if (!is_ascii_letter(static_cast<unsigned char>(c))) return false;
      }
    }
    return true;
  }
  static_assert(all_letters(), "words of letters only");
  static constexpr bool prefix_ignoring_case(std::string_view p, std::string_view w) {
    if (p.size() > w.size()) return false;
    for (size_t i = 0; i < p.size(); ++i) {
      if ((p[i] | 0x20) != (w[i] | 0x20)) return false;
    }
    return true;
  }
  // The words that can match: those no earlier word is a prefix of.
  static constexpr uint64_t kReachable = [] {
    uint64_t mask = 0;
    for (size_t i = 0; i < kWords.size(); ++i) {
      bool reachable = true;
      for (size_t k = 0; k < i; ++k)
        reachable = reachable && !prefix_ignoring_case(kWords[k], kWords[i]);
      if (reachable) mask |= uint64_t{1} << i;
    }
    return mask;
  }();
  static constexpr std::array<uint64_t, kLongest + 1> kByLength = [] {
    std::array<uint64_t, kLongest + 1> table{};
    for (size_t i = 0; i < kWords.size(); ++i) table[kWords[i].size()] |= uint64_t{1} << i;
    return table;
  }();
  static constexpr FirstInfo first_info() { return kFirstInfo<Words>; }
  // Whether the `n` bytes at `p`, a whole run of word characters, are one
  // of the words that can match.
  static bool is_word(const char* p, uint32_t n) {
    if (n > kLongest) return false;
    for (uint64_t m =
             Words::kByFirstByte[static_cast<unsigned char>(p[0])] & kReachable & kByLength[n];
         m != 0; m &= m - 1) {
      if (equals_ignoring_case(p, kWords[static_cast<size_t>(__builtin_ctzll(m))].data(), n)) {
        return true;
      }
    }
    return false;
  }
  static bool match(State& s) {
    if (s.at_end() || (Words::kByFirstByte[s.peek()] & kReachable) == 0) return false;
    const uint32_t limit = std::min<uint32_t>(s.size - s.pos, kLongest + 1);
    const uint32_t n = word_run(s.text + s.pos, limit);
    if (!is_word(s.text + s.pos, n)) return false;
    s.pos += n;
    return true;
  }
};

// 'a'..'z': one character whose code point lies in the range.
template <char32_t Lo, char32_t Hi>
struct range {
  static constexpr FirstInfo first_info() {
    FirstInfo info{{}, false};
    for (char32_t c = Lo; c <= Hi && c < 0x80; ++c) info.first.add(static_cast<unsigned>(c));
    if (Hi >= 0x80) {
      for (unsigned c = 0x80; c < 256; ++c) info.first.add(c);
    }
    return info;
  }
  static bool match(State& s) {
    if (s.at_end()) return false;
    if constexpr (Hi < 0x80) {
      const unsigned char c = s.peek();
      if (c < Lo || c > Hi) return false;
      ++s.pos;
    } else {
      uint32_t length = 0;
      const char32_t cp = util::decode_utf8(s.text + s.pos, s.size - s.pos, length);
      if (cp < Lo || cp > Hi) return false;
      s.pos += length;
    }
    return true;
  }
};

// ANY: one character.
struct any {
  static constexpr FirstInfo first_info() { return {ByteSet::all(), false}; }
  static bool match(State& s) {
    if (s.at_end()) return false;
    s.pos += std::min(util::utf8_length(s.peek()), s.size - s.pos);
    return true;
  }
};

// SOI: only at offset 0.
struct soi {
  static constexpr FirstInfo first_info() { return {{}, true}; }
  static bool match(State& s) { return s.pos == 0; }
};

// The end of the text (the body of a grammar's EOI rule).
struct eoi {
  static constexpr FirstInfo first_info() { return {{}, true}; }
  static bool match(State& s) { return s.at_end(); }
};

// WB: the next character is no word character. It is joined to the element
// before it without skipping, even inside a normal rule's sequence.
struct wb {
  static constexpr bool kJoinsDirectly = true;
  static constexpr FirstInfo first_info() { return {{}, true}; }
  static bool match(State& s) { return s.at_end() || !is_word_char(s.peek()); }
};

// LETTER, DIGIT, HEXDIGIT, OCTDIGIT, WORDCHAR: notation only, no rules.
template <bool (*Test)(unsigned char)>
struct char_class {
  static constexpr bool test(unsigned char c) { return Test(c); }
  static constexpr FirstInfo first_info() {
    FirstInfo info{{}, false};
    for (unsigned c = 0; c < 256; ++c) {
      if (Test(static_cast<unsigned char>(c))) info.first.add(c);
    }
    return info;
  }
  static bool match(State& s) {
    if (s.at_end() || !Test(s.peek())) return false;
    ++s.pos;
    return true;
  }
};
constexpr bool is_hex_digit(unsigned char c) {
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr bool is_oct_digit(unsigned char c) { return c >= '0' && c <= '7'; }
using letter = char_class<is_ascii_letter>;
using digit = char_class<is_digit>;
using hex_digit = char_class<is_hex_digit>;
using oct_digit = char_class<is_oct_digit>;
using word_char = char_class<is_word_char>;

// ---------------------------------------------------------------------------
// Combinators.

template <class E>
constexpr bool kJoinsDirectly = requires {
  E::kJoinsDirectly;
};

// The skipper of a grammar: WHITESPACE*, then (COMMENT WHITESPACE*)* , only
// in non-atomic mode. Never fails.
// The bytes that can start a blank or a comment are checked inline; the
// rules only run when one is there (they are silent: skipping them is not
// observable).
template <class Whitespace, class Comment>
struct skipper {
  static constexpr FirstInfo first_info() {
    return {kFirstInfo<Whitespace>.first | kFirstInfo<Comment>.first, true};
  }
  template <class Run>
  [[gnu::always_inline]] static void run(Run& s) {
    if (s.atomic || s.at_end()) return;
    if (kFirstInfo<skipper>.first.has(s.peek())) skip(s);
  }
  template <class Run>
  [[gnu::noinline]] static void skip(Run& s) {
    while (Whitespace::match(s)) {
    }
    while (Comment::match(s)) {
      while (Whitespace::match(s)) {
      }
    }
  }
};

// The skipper of the Cypher grammars, written out as one loop: what
// skipper<WHITESPACE, COMMENT> does for
//   WHITESPACE: " " | "\t" | "\r" | "\n"
//   COMMENT:    "//" ~ (!"\n" ~ ANY)* ~ "\n"? | "/*" ~ (!"*/" ~ ANY)* ~ "*/"
// (both silent, so the position it leaves is all that can be seen of it).
struct blank_skipper {
  static constexpr bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }
  static constexpr FirstInfo first_info() {
    FirstInfo info{{}, true};
    for (unsigned char c : {' ', '\t', '\r', '\n', '/'}) info.first.add(c);
    return info;
  }
  [[gnu::always_inline]] static void run(State& s) {
    if (s.atomic || s.at_end()) return;
    if (kFirstByte<blank_skipper>[s.peek()]) skip(s);
  }
  // The length of the character at `p` (ANY), within the text.
  static uint32_t char_length(const State& s, uint32_t p) {
    return std::min(util::utf8_length(static_cast<unsigned char>(s.text[p])), s.size - p);
  }
  [[gnu::noinline]] static void skip(State& s) {
    const char* const t = s.text;
    const uint32_t n = s.size;
    uint32_t p = s.pos;
    for (;;) {
      while (p < n && is_blank(static_cast<unsigned char>(t[p]))) ++p;
      if (n - p < 2 || t[p] != '/' || (t[p + 1] != '/' && t[p + 1] != '*')) break;
      uint32_t q = p + 2;
      if (t[p + 1] == '/') {
        while (q < n && t[q] != '\n') q += char_length(s, q);
        if (q < n) ++q;
      } else {
        while (q < n && !(n - q >= 2 && t[q] == '*' && t[q + 1] == '/')) q += char_length(s, q);
        if (q == n) break;  // unclosed: no comment
        q += 2;
      }
      p = q;
    }
    s.pos = p;
  }
};

// The first bytes of a sequence: those of its elements up to the first one
// that cannot match nothing, and of the blanks the skipper may take between
// them. Later elements are not looked at (they may refer back to the rule
// being computed).
template <class Skip, class Next, class... Rest>
constexpr FirstInfo seq_tail_first_info(const FirstInfo& head);
template <class Skip, class E, class... Rest>
constexpr FirstInfo seq_first_info() {
  constexpr FirstInfo head = kFirstInfo<E>;
  if constexpr (head.nullable && sizeof...(Rest) > 0) {
    return seq_tail_first_info<Skip, Rest...>(head);
  } else {
    return head;
  }
}
template <class Skip, class Next, class... Rest>
constexpr FirstInfo seq_tail_first_info(const FirstInfo& head) {
  const FirstInfo tail = seq_first_info<Skip, Next, Rest...>();
  ByteSet first = head.first | tail.first;
  if constexpr (!kJoinsDirectly<Next>) first = first | kFirstInfo<Skip>.first;
  return {first, tail.nullable};
}

// Whether `E` is a level of a precedence chain: a rule that passes through
// (see rule).
template <class E>
inline constexpr bool kChainLevel = requires {
  requires E::kPassThrough;
};

// a ~ b ~ ...
template <class Skip, class First, class... Rest>
struct seq {
  static constexpr FirstInfo first_info() { return seq_first_info<Skip, First, Rest...>(); }
  template <class E, class Run>
  static bool step(Run& s) {
    if constexpr (!kJoinsDirectly<E>) Skip::run(s);
    return E::match(s);
  }
  template <class Run>
  static bool match(Run& s) {
    const uint32_t pos = s.pos;
    const uint32_t mark = s.node_count;
    if (First::match(s) && (step<Rest>(s) && ...)) return true;
    s.pos = pos;
    s.cut_nodes(mark);
    return false;
  }
  // match, with the elements that are levels of a precedence chain invoked
  // in place (see in_place).
  template <class E, class Run>
  [[gnu::always_inline]] static bool element_in_place(Run& s) {
    if constexpr (kChainLevel<E>) {
      return E::match_in_place(s);
    } else {
      return E::match(s);
    }
  }
  template <class E, class Run>
  [[gnu::always_inline]] static bool step_in_place(Run& s) {
    if constexpr (!kJoinsDirectly<E>) Skip::run(s);
    return element_in_place<E>(s);
  }
  template <class Run>
  [[gnu::always_inline]] static bool match_in_place(Run& s) {
    const uint32_t pos = s.pos;
    const uint32_t mark = s.node_count;
    if (element_in_place<First>(s) && (step_in_place<Rest>(s) && ...)) return true;
    s.pos = pos;
    s.cut_nodes(mark);
    return false;
  }
};

template <class... E>
struct choice;

// The literal a match of `E` surely opens with, where E is one, a sequence
// that starts with one, or a choice of such alternatives (none: known is
// false). A literal of one byte says no more than the first bytes do.
// When its second byte is not there, E fails without invoking any rule.
template <class E>
struct opening {
  static constexpr bool kKnown = false;
};
template <Text S>
struct opening<lit<S>> {
  static constexpr bool kKnown = S.size() > 1;
  static bool there(const State& s) {
    return s.size - s.pos >= S.size() && s.text[s.pos + 1] == S.chars[1];
  }
};
template <Text S>
struct opening<ilit<S>> {
  static constexpr bool kKnown = S.size() > 1;
  static bool there(const State& s) {
    constexpr auto w = static_cast<unsigned char>(S.chars[1]);
    if (s.size - s.pos < S.size()) return false;
    const auto c = static_cast<unsigned char>(s.text[s.pos + 1]);
    if constexpr (is_ascii_letter(w)) {
      return (c | 0x20) == (w | 0x20);
    } else {
      return c == w;
    }
  }
};
template <class Skip, class First, class... Rest>
struct opening<seq<Skip, First, Rest...>> : opening<First> {};
template <class... E>
struct opening<choice<E...>> {
  static constexpr bool kKnown = (opening<E>::kKnown && ...);
  static bool there(const State& s) { return (opening<E>::there(s) || ...); }
};

// Whether `E` is a rule that, at a byte outside its first bytes, is counted
// as one invocation and fails without further effect (outside tracking).
template <class E>
inline constexpr bool kPassedOverAlone = false;

// a | b | ...
// When every alternative is such a rule, the current byte picks at once the
// alternatives worth invoking (of those that open with a literal, the ones
// whose literal is there); the others are counted in one step, in order
// with the invoked ones, as if each had been passed over in turn.
template <class... E>
struct choice {
  static constexpr FirstInfo first_info() {
    return {(kFirstInfo<E>.first | ... | ByteSet{}), (kFirstInfo<E>.nullable || ...)};
  }
  template <class Run>
  static bool match(Run& s) {
    if constexpr (sizeof...(E) > 1 && sizeof...(E) <= 32 && (kPassedOverAlone<E> && ...)) {
      if constexpr (!Run::kTracking) return by_first_byte(s, std::index_sequence_for<E...>{});
    }
    return (E::match(s) || ...);
  }

 private:
  using Mask = std::conditional_t<(sizeof...(E) <= 8), uint8_t,
                                  std::conditional_t<(sizeof...(E) <= 16), uint16_t, uint32_t>>;
  // For each byte (256: the end of the text), the alternatives that may match.
  static constexpr std::array<Mask, 257> kCandidates = [] {
    std::array<Mask, 257> table{};
    const ByteSet firsts[] = {kFirstInfo<E>.first...};
    for (unsigned c = 0; c < 256; ++c) {
      for (size_t i = 0; i < sizeof...(E); ++i) {
        if (firsts[i].has(static_cast<unsigned char>(c))) table[c] |= Mask(Mask{1} << i);
      }
    }
    return table;
  }();

  template <class Run, size_t... I>
  static bool by_first_byte(Run& s, std::index_sequence<I...>) {
    const Mask candidates = kCandidates[s.at_end() ? 256u : unsigned(s.peek())];
    uint32_t passed = 0;  // alternatives passed over, not counted yet
    const bool matched = (try_one<E, I>(s, candidates, passed) || ...);
    if (passed != 0) s.pass_over_rules(passed);
    return matched;
  }
  template <class A, size_t I, class Run>
  [[gnu::always_inline]] static bool try_one(Run& s, Mask candidates, uint32_t& passed) {
    bool worth_trying = (candidates & (Mask{1} << I)) != 0;
    if constexpr (requires { A::kOpensWithLiteral; }) {
      if constexpr (A::kOpensWithLiteral) worth_trying = worth_trying && A::opens_here(s);
    }
    if (!worth_trying) {
      ++passed;
      return false;
    }
    if (passed != 0) {
      s.pass_over_rules(passed);
      passed = 0;
    }
    return A::invoke(s);
  }
};

// e?
template <class E>
struct opt {
  static constexpr FirstInfo first_info() { return {kFirstInfo<E>.first, true}; }
  template <class Run>
  static bool match(Run& s) {
    E::match(s);
    return true;
  }
};

// Whether `e` consumes input whenever it matches. A repetition of an
// expression that can match the empty text is a grammar fault (as in every
// PEG): each repetition checks its body at compile time, so both dialects'
// rule tables are checked whole whenever they are compiled.
template <class E>
inline constexpr bool kConsumesInput = !kFirstInfo<E>.nullable;

template <class E>
inline constexpr bool kIsCharClass = false;
template <bool (*Test)(unsigned char)>
inline constexpr bool kIsCharClass<char_class<Test>> = true;

// e*: in non-atomic mode the skipper runs before each further attempt, and
// its blanks are given back when that attempt fails. A repetition that stops
// advancing ends.
template <class Skip, class E>
struct star {
  static constexpr FirstInfo first_info() { return {kFirstInfo<E>.first, true}; }
  template <class Run>
  static bool match(Run& s) {
    static_assert(kConsumesInput<E>, "a repeated expression must not match the empty text");
    if constexpr (kIsCharClass<E>) {
      // Atomic: no blanks between the characters.
      if (s.atomic) {
        while (!s.at_end() && E::test(s.peek())) ++s.pos;
        return true;
      }
    }
    if (!E::match(s)) return true;
    for (;;) {
      const uint32_t pos = s.pos;
      Skip::run(s);
      if (!E::match(s)) {
        s.pos = pos;
        return true;
      }
      if (s.pos == pos) return true;
    }
  }
};

// e+ = e ~ e*
template <class Skip, class E>
using plus = seq<Skip, E, star<Skip, E>>;

// &e and !e. Inside a negative lookahead a further negative one counts as
// positive, and a positive one as negative.
template <bool Positive, class E>
struct lookahead {
  static constexpr FirstInfo first_info() { return {{}, true}; }
  template <class Run>
  static bool match(Run& s) {
    const Lookahead outer = s.lookahead;
    const bool outer_recording = s.recording;
    const uint32_t pos = s.pos;
    s.recording = false;
    s.lookahead =
        (outer == Lookahead::Negative) == Positive ? Lookahead::Negative : Lookahead::Positive;
    const bool matched = E::match(s);
    s.lookahead = outer;
    s.recording = outer_recording;
    s.pos = pos;
    return matched == Positive;
  }
};
template <class E>
using at = lookahead<true, E>;
template <class E>
using not_at = lookahead<false, E>;

// A rule of the grammar: `R` names it in nodes and messages. A memoised rule
// keeps the outcome of each invocation once the memo is on.
// A pass-through rule keeps no node of its own when it matched exactly one
// child spanning the same text (a level of a precedence chain that found no
// operator): the child stands in its place.
template <Rule R, RuleKind K, class Body, bool Memoised = false, bool ReEnteredOften = false,
          bool PassThrough = false>
struct rule {
  static constexpr Rule kRule = R;
  static constexpr RuleKind kKind = K;
  static constexpr bool kMemoised = Memoised;
  static constexpr bool kPassThrough = PassThrough;
  using body_type = Body;
  static_assert(!Memoised || K != RuleKind::Silent, "silent rules are not memoised");
  static_assert(Memoised || !ReEnteredOften, "only memoised rules are re-entered from the memo");

  static constexpr FirstInfo first_info() { return kFirstInfo<Body>; }

  template <class Run>
  static bool match(Run& s) {
    if constexpr (K == RuleKind::Silent) {
      const bool outer = s.atomic;
      const bool outer_recording = s.recording;
      s.atomic = true;
      s.recording = false;
      const bool matched = Body::match(s);
      s.atomic = outer;
      s.recording = outer_recording;
      return matched;
    } else {
      // A rule that surely fails at this byte is counted (as entered and left
      // at once) without the call.
      if constexpr (!kFirstInfo<Body>.nullable) {
        if (!Run::kTracking && (s.at_end() || !kFirstByte<Body>[s.peek()])) {
          return s.pass_over_rule();
        }
      }
      return invoke(s);
    }
  }

  template <class Run>
  [[gnu::noinline]] static bool invoke(Run& s) {
    return enter_and_run<false>(s);
  }

  // False when the body, at a byte of its first bytes, surely fails without
  // invoking any rule: its opening literal is not there. (Memoised rules
  // are always invoked.)
  static constexpr bool kOpensWithLiteral = !Memoised && opening<Body>::kKnown;
  [[gnu::always_inline]] static bool opens_here(const State& s) {
    if constexpr (kOpensWithLiteral) {
      return opening<Body>::there(s);
    } else {
      return true;
    }
  }

  // match, with the invocation made in the caller's frame, and so on down
  // the levels of a precedence chain that its body starts with (see
  // in_place). The run that words a failure invokes the rule as usual.
  template <class Run>
  [[gnu::always_inline]] static bool match_in_place(Run& s) {
    static_assert(K != RuleKind::Silent && !kFirstInfo<Body>.nullable);
    if constexpr (Run::kTracking) {
      return match(s);
    } else {
      if (s.at_end() || !kFirstByte<Body>[s.peek()]) return s.pass_over_rule();
      return enter_and_run<true>(s);
    }
  }

  template <bool InPlace, class Run>
  [[gnu::always_inline]] static bool enter_and_run(Run& s) {
    const uint32_t p = s.pos;
    if (!s.enter_rule()) return false;
    if constexpr (ReEnteredOften) {
      if (s.memo_on || s.use_memo()) return invoke_memoised(s, p);
    } else if constexpr (Memoised) {
      if (s.use_memo()) [[unlikely]] {
        return invoke_memoised(s, p);
      }
    }
    return run_body<InPlace>(s, p, s.recording, s.node_count);
  }

  // The body of an entered invocation, whose node (when it records one) is
  // recorded from `first` on.
  template <bool InPlace = false, class Run>
  [[gnu::always_inline]] static bool run_body(Run& s, uint32_t p, bool node, uint32_t first) {
    const bool outer_atomic = s.atomic;
    [[maybe_unused]] TrackMark mark{};
    if constexpr (Run::kTracking) {
      mark = s.track_enter(p);
    }
    if constexpr (K == RuleKind::Atomic) {
      s.atomic = true;
      s.recording = false;
    }
    bool matched;
    if constexpr (InPlace && requires { Body::template match_in_place<Run>(s); }) {
      matched = Body::match_in_place(s);
    } else {
      matched = Body::match(s);
    }
    s.atomic = outer_atomic;
    if constexpr (K == RuleKind::Atomic) s.recording = node;
    s.leave_rule();
    if constexpr (Run::kTracking) {
      const bool negative = s.lookahead == Lookahead::Negative;
      if (matched == negative) s.report(R, p, mark, matched);
    }
    if (node) {
      if (matched) {
        if (!PassThrough || !s.one_subtree_spans(first, p)) s.close_node(R, p, first);
      } else {
        s.cut_nodes(first);
      }
    }
    return matched;
  }

  template <class Run>
  [[gnu::noinline]] static bool invoke_memoised(Run& s, uint32_t p) {
    const uint64_t key = State::memo_key(R, p, s.atomic, s.lookahead);
    if (MemoEntry* e = s.memo_find(key); e != nullptr && s.memo_replay(*e)) {
      s.leave_rule();
      return e->matched;
    }
    const bool node = s.recording;
    const uint32_t first = s.node_count;
    if constexpr (Run::kTracking) {
      TrackSave saved;
      s.track_isolate(saved);
      const bool matched = run_body(s, p, node, first);
      s.memo_store(key, matched, node, first, &saved);
      return matched;
    } else {
      const bool matched = run_body(s, p, node, first);
      s.memo_store(key, matched, node, first, nullptr);
      return matched;
    }
  }
};

// e, for a rule e (not silent, never matching nothing): the same match,
// with the invocation of e made in the frame of the rule whose body this
// is, rather than by a call. When e is the top of a precedence chain, the
// levels its first operand goes down through (every level that starts a
// sequence of its body, in turn) are invoked in that frame as well. Those
// invocations are still counted, nested and recorded as invocations of
// their own; the later operands of a chain (after an operator) are invoked
// as usual. Only the first run does so; the run that words a failure
// invokes e as usual. For rules invoked very often from a few places: a
// name from the rules that stand for one, an expression's levels from
// `expression`.
template <class E>
struct in_place {
  static constexpr FirstInfo first_info() { return kFirstInfo<E>; }
  template <class Run>
  static bool match(Run& s) {
    return E::match_in_place(s);
  }
};

// The word characters that open a name: (LETTER | "_").
constexpr bool is_name_start(unsigned char c) { return is_ascii_letter(c) || c == '_'; }

// !W ~ (LETTER | "_") ~ WORDCHAR*, for a rule W whose body is an
// iwords_whole: a name that is not one of W's words. Within an atomic rule
// and outside tracking, the run of word characters is read once: W is
// counted as invoked (or passed over) at the name's first byte just as the
// lookahead would count it, and its answer comes from that run. (W records
// no node there, and is not memoised.) Elsewhere the expression runs as
// written.
template <class Skip, class W>
struct name_unless {
  using Written = seq<Skip, not_at<W>, choice<letter, lit<"_">>, star<Skip, word_char>>;
  static constexpr FirstInfo first_info() { return kFirstInfo<Written>; }
  template <class Run>
  static bool match(Run& s) {
    static_assert(W::kKind != RuleKind::Silent && !W::kMemoised && !kFirstInfo<W>.nullable);
    if (Run::kTracking || !s.atomic) return Written::match(s);
    if (s.at_end()) {
      s.pass_over_rule();
      return false;
    }
    const unsigned char c = s.peek();
    const uint32_t n = word_run(s.text + s.pos, s.size - s.pos);
    if (!kFirstInfo<W>.first.has(c)) {
      s.pass_over_rule();
    } else if (s.enter_rule()) {
      const bool reserved = W::body_type::is_word(s.text + s.pos, n);
      s.leave_rule();
      if (reserved) return false;
    }
    if (!is_name_start(c)) return false;
    s.pos += n;
    return true;
  }
};

// The parts of a function invocation that call_ahead reads (see there).
// A function invocation's body: FunctionName ~ "(" ~ ...
template <class Body>
struct call_parts;
template <class Skip, class FunctionName, class... Rest>
struct call_parts<seq<Skip, FunctionName, lit<"(">, Rest...>> {
  using skip = Skip;
  using function_name = FunctionName;
};
// A function name's body: Namespace? ~ (LETTER | "_") ~ WORDCHAR*
template <class Skip, class Body>
struct function_name_parts;
template <class Skip, class Namespace>
struct function_name_parts<
    Skip, seq<Skip, opt<Namespace>, choice<letter, lit<"_">>, star<Skip, word_char>>> {
  using namespace_rule = Namespace;
};
// A namespace's body: (Name ~ ".")+
template <class Skip, class Body>
struct namespace_parts;
template <class Skip, class Name>
struct namespace_parts<Skip, plus<Skip, seq<Skip, Name, lit<".">>>> {
  using name = Name;
};
// A name's body: a name that is not one of W's words, or any word, then
// the rule of the other names (backquoted ones).
template <class Skip, class Body>
struct name_parts;
template <class Skip, class W, class Other>
struct name_parts<Skip, choice<name_unless<Skip, W>, Other>> {
  using words = W;
  using other = Other;
};
template <class Skip, class Other>
struct name_parts<Skip, choice<seq<Skip, choice<letter, lit<"_">>, star<Skip, word_char>>, Other>> {
  using words = void;
  using other = Other;
};

// e, for the rule of a function invocation, whose body is
//   function_name ~ "(" ~ ...
//   function_name (atomic): namespace? ~ (LETTER | "_") ~ WORDCHAR*
//   namespace: (name ~ ".")+
//   name: !W ~ (LETTER | "_") ~ WORDCHAR* | other   (name_unless<W>)
//      or (LETTER | "_") ~ WORDCHAR* | other
// (most operands that start with a name are no invocation). In the first
// run, at a byte that opens a name, the function name is read without
// invoking its rules; when no "(" follows it, the invocation fails at once,
// counted as it would have run: every rule it enters or passes over is one
// invocation, and the nesting reaches the same depth. Where that reading
// would pass a limit, meets the other names' rule or finds "(", e is
// invoked as usual, and so it is in the run that words a failure.
template <class E>
struct call_ahead {
  static constexpr Rule kRule = E::kRule;
  static constexpr RuleKind kKind = E::kKind;
  static constexpr FirstInfo first_info() { return kFirstInfo<E>; }

  template <class Run>
  static bool match(Run& s) {
    if constexpr (Run::kTracking) {
      return E::match(s);
    } else {
      if (s.at_end() || !kFirstByte<E>[s.peek()]) return s.pass_over_rule();
      return invoke(s);
    }
  }
  template <class Run>
  static bool invoke(Run& s) {
    if constexpr (!Run::kTracking) {
      if (no_call(s)) return false;
    }
    return E::invoke(s);
  }

 private:
  using Skip = typename call_parts<typename E::body_type>::skip;
  using FunctionName = typename call_parts<typename E::body_type>::function_name;
  using Namespace =
      typename function_name_parts<Skip, typename FunctionName::body_type>::namespace_rule;
  using Name = typename namespace_parts<Skip, typename Namespace::body_type>::name;
  using Words = typename name_parts<Skip, typename Name::body_type>::words;
  using Other = typename name_parts<Skip, typename Name::body_type>::other;
  static_assert(FunctionName::kKind == RuleKind::Atomic);
  template <class R>
  static constexpr bool kCounted =
      R::kKind != RuleKind::Silent && !R::kMemoised && !kFirstInfo<R>.nullable;
  static_assert(kCounted<E> && kCounted<FunctionName> && kCounted<Namespace> && kCounted<Name> &&
                kCounted<Other>);

  // The invocations a failing reading makes: how many, and the deepest
  // level (1: e itself).
  struct Tally {
    uint32_t calls = 0;
    uint32_t levels = 0;
    void at(uint32_t level) {
      ++calls;
      levels = std::max(levels, level);
    }
  };
  enum class Read : uint8_t { Matched, Failed, Unsure };

  // Name at `q`, invoked at `level`: where it ends, when it matched.
  static Read name_at(const State& s, uint32_t q, uint32_t level, Tally& t, uint32_t& end) {
    t.at(level);
    if (q >= s.size) return Read::Failed;
    const auto c = static_cast<unsigned char>(s.text[q]);
    if (!kFirstByte<typename Name::body_type>[c]) return Read::Failed;
    const uint32_t n = word_run(s.text + q, s.size - q);
    bool reserved = false;
    if constexpr (!std::is_void_v<Words>) {
      static_assert(kCounted<Words>);
      t.at(level + 1);  // W, entered or passed over
      reserved = kFirstInfo<Words>.first.has(c) && Words::body_type::is_word(s.text + q, n);
    }
    if (!reserved && is_name_start(c)) {
      end = q + n;
      return Read::Matched;
    }
    if (kFirstByte<typename Other::body_type>[c]) return Read::Unsure;
    t.at(level + 1);  // the other names' rule, passed over
    return Read::Failed;
  }

  // True when e surely fails at the current position (a byte of its first
  // bytes), with its invocations counted.
  template <class Run>
  [[gnu::noinline]] static bool no_call(Run& s) {
    const uint32_t p = s.pos;
    const auto c = static_cast<unsigned char>(s.text[p]);
    if (!is_name_start(c)) return false;
    Tally t;
    t.at(1);  // e
    t.at(2);  // function_name
    if (!kFirstByte<typename FunctionName::body_type>[c])
      return s.count_failed_calls(t.calls, t.levels);
    t.at(3);  // namespace
    // The namespace's names, each followed by ".", from `q` on; the
    // function's own name is the word at `q`, which ends at `end` when the
    // last name read matched there.
    uint32_t q = p;
    uint32_t end = 0;
    if (kFirstByte<typename Namespace::body_type>[c]) {
      for (;;) {
        const Read r = name_at(s, q, 4, t, end);
        if (r == Read::Unsure) return false;
        if (r == Read::Failed) {
          end = 0;
          break;
        }
        if (end >= s.size || s.text[end] != '.') break;
        q = end + 1;
      }
    }
    if (end <= q) {
      if (q >= s.size || !is_name_start(static_cast<unsigned char>(s.text[q]))) {
        return s.count_failed_calls(t.calls, t.levels);
      }
      end = q + word_run(s.text + q, s.size - q);
    }
    // Then "(", after blanks.
    if (end < s.size) {
      const auto next = static_cast<unsigned char>(s.text[end]);
      if (next == '(') return false;
      if (kFirstByte<Skip>[next]) {
        s.pos = end;
        Skip::run(s);
        const bool open = !s.at_end() && s.peek() == '(';
        s.pos = p;
        if (open) return false;
      }
    }
    return s.count_failed_calls(t.calls, t.levels);
  }
};

// Grammar rules derive from `rule`, which gives them kKind.
template <class E>
requires requires {
  E::kRule;
  E::kKind;
}
inline constexpr bool kPassedOverAlone<E> = E::kKind != RuleKind::Silent && !kFirstInfo<E>.nullable;

// ---------------------------------------------------------------------------
// Running a grammar.

// Gives the node list of a tree that is no longer needed back to this
// thread, to hold the next tree a run hands over here.
void reuse_nodes(std::vector<ParseNode>&& nodes);

// Builds the failure of a second, tracking run.
SyntaxFailure failure_from(std::string_view text, const State& s);

// Runs the grammar from `Start` over the text: the parse tree, or the syntax
// failure. The first run records nodes; only when it fails does a second run
// track which rules were expected where.
template <class Start>
std::variant<ParseTree, SyntaxFailure> run(std::string_view text, const Limits& limits = {},
                                           RunStats* stats = nullptr) {
  if (text.size() > kMaxTextBytes) return call_limit_failure(text);
  Limits used = limits;
  uint64_t spent = 0;  // invocations of runs given up for the memo
  for (;;) {
    FirstRun s(text, used);
    const bool matched = Start::match(s);
    if (s.memo_restart) {
      spent += s.calls;
      used.memo = Memo::Always;
      continue;
    }
    if (stats != nullptr) *stats = RunStats{spent + s.calls, s.peak_depth, s.memo_hits, 0};
    if (s.limit_hit) return call_limit_failure(text, s.limit_pos);
    if (matched) {
      ParseTree tree;
      tree.source = text;
      tree.nodes = s.take_nodes();
      return tree;
    }
    break;
  }
  for (;;) {
    TrackingRun s(text, used);
    Start::match(s);
    if (s.memo_restart) {
      spent += s.calls;
      used.memo = Memo::Always;
      continue;
    }
    if (stats != nullptr) stats->tracking_calls = spent + s.calls;
    if (s.limit_hit) return call_limit_failure(text, s.limit_pos);
    return failure_from(text, s);
  }
}

}  // namespace graphwarden::parser::peg
