// The parts of the PEG engine that are not templates: state set-up, limits
// and failure tracking.
#include "parser/engine.h"

#include <algorithm>
#include <cstring>

#include "util/large_stack.h"

namespace graphwarden::parser::peg {

namespace {

uint64_t memo_threshold(const Limits& limits, size_t size) {
  switch (limits.memo) {
    case Memo::Never: return UINT64_MAX;
    case Memo::Always: return 0;
    case Memo::Lazy: break;
  }
  return kMemoAfterCallsBase + kMemoAfterCallsPerByte * size;
}

// Stack kept free below the deepest rule frame the check lets through: the
// frames of the combinators, the skipper and the failure path.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackReserve = 192 * 1024;
#else
constexpr size_t kStackReserve = 64 * 1024;
#endif

// Texts up to this size keep a query's clauses in the memo from the start;
// longer ones would pay a stamp for every node slot (half the node list
// again), and begin without the memo as other texts do.
constexpr size_t kClauseMemoMaxBytes = size_t{64} << 10;

// The memo's tables of the last runs on this thread, kept for the next
// one while they are small: every first run starts a small memo.
constexpr size_t kSpareBytes = size_t{64} << 10;
thread_local std::vector<MemoEntry> spare_memo;
thread_local std::vector<uint64_t> spare_stamps;
// And the node list: a run hands over the nodes it recorded in a list of
// their own and leaves its list to the next run, unless the list is large.
constexpr size_t kSpareNodeBytes = size_t{256} << 10;
thread_local std::vector<ParseNode> spare_nodes;
thread_local std::vector<uint32_t> spare_open;
// A tree's node list given back after use, to hold the next tree handed over.
thread_local std::vector<ParseNode> spare_tree;

}  // namespace

State::State(std::string_view t, bool record, bool track, const Limits& limits)
    : text(t.data()),
      size(static_cast<uint32_t>(t.size())),
      record_nodes(record),
      tracking(track),
      recording(record),
      max_depth(limits.max_depth),
      call_budget(limits.calls_base + limits.calls_per_byte * t.size()),
      memo_lazy(limits.memo == Memo::Lazy),
      memo_after(memo_threshold(limits, t.size())),
      stack_floor(util::stack_floor(kStackReserve)) {
  // A typical query makes about one node per two bytes; long texts grow the
  // list as they need.
  if (record_nodes) {
    const size_t slots = std::min<size_t>(64 + t.size(), size_t{1} << 16);
    if (spare_nodes.capacity() >= slots) nodes.swap(spare_nodes);
    if (nodes.size() < slots) nodes.resize(slots);
    node_room = nodes.size();
  }
  // The first run of the lazy mode keeps the often re-entered rules from
  // the start (a few entries), for texts of ordinary size.
  if (memo_lazy && record_nodes && t.size() <= kClauseMemoMaxBytes) start_memo(16);
}

State::~State() {
  if (nodes.capacity() * sizeof(ParseNode) <= kSpareNodeBytes &&
      nodes.capacity() > spare_nodes.capacity()) {
    spare_nodes.swap(nodes);
  }
  if (memo.capacity() * sizeof(MemoEntry) <= kSpareBytes &&
      memo.capacity() > spare_memo.capacity()) {
    spare_memo.swap(memo);
  }
  if (node_stamps.capacity() * sizeof(uint64_t) <= kSpareBytes &&
      node_stamps.capacity() > spare_stamps.capacity()) {
    spare_stamps.swap(node_stamps);
  }
}

void State::grow_nodes() {
  nodes.resize(2 * nodes.size());
  node_room = nodes.size();
  if (memo_on) node_stamps.resize(nodes.size(), 0);
}

void State::start_memo(size_t slots) {
  memo_on = true;
  if (memo.capacity() < slots) memo.swap(spare_memo);
  memo.assign(slots, MemoEntry{});
  // Stamps are only read at the first slot of an entry's nodes, which was
  // written (and stamped) after this point: slots need no clearing.
  if (node_stamps.capacity() < nodes.size()) node_stamps.swap(spare_stamps);
  node_stamps.resize(nodes.size());
}

std::vector<ParseNode> State::take_nodes() {
  // Pre-order from post-order, without a walk of the tree. In post-order a
  // node's subtree fills the slots from its `subtree_end` (its first
  // descendant) to itself; in pre-order it fills as many slots from the
  // node on. The subtrees before a node's in post-order are those of its
  // ancestors' earlier children and of earlier roots, and in pre-order the
  // node's ancestors come before it as well: its pre-order slot is its first
  // descendant's post-order slot plus its depth, and its subtree there ends
  // one past its own post-order slot plus its depth. Going from the last
  // node to the first visits every node after its ancestors; a stack holds
  // the first slots of the ancestors of the node at hand, the outermost
  // first, over a bottom entry that holds every node.
  std::vector<ParseNode> tree;
  if (spare_tree.capacity() >= node_count) tree.swap(spare_tree);
  tree.resize(node_count);
  std::vector<uint32_t>& open = spare_open;
  // The stack never holds more entries than there are nodes, plus the
  // bottom one: a list of nodes that small gets a stack of that size at
  // once, and the loop checks no room. (Larger ones grow the stack as it
  // fills, so that a long list of shallow nodes takes no stack of its
  // length.)
  const size_t shallow_bound = size_t{node_count} + 1;
  const bool checked = shallow_bound * sizeof(uint32_t) > kSpareNodeBytes;
  if (!checked && open.size() < shallow_bound) open.resize(std::max<size_t>(shallow_bound, 64));
  if (open.size() < 64) open.resize(64);
  if (checked) {
    to_pre_order<true>(tree.data(), open);
  } else {
    to_pre_order<false>(tree.data(), open);
  }
  if (open.size() * sizeof(uint32_t) > kSpareNodeBytes) std::vector<uint32_t>().swap(open);
  return tree;
}

template <bool Checked>
void State::to_pre_order(ParseNode* out, std::vector<uint32_t>& open) const {
  uint32_t* first_of = open.data();
  auto room = static_cast<uint32_t>(open.size());
  first_of[0] = 0;
  uint32_t level = 0;  // entries above the bottom one: the ancestors
  const ParseNode* const post = nodes.data();
  for (uint32_t i = node_count; i-- > 0;) {
    ParseNode n = post[i];
    const uint32_t first = n.subtree_end;
    while (first_of[level] > i) --level;
    n.subtree_end = i + 1 + level;
    out[first + level] = n;
    ++level;
    if constexpr (Checked) {
      if (level == room) [[unlikely]] {
        open.resize(2 * size_t{room});
        first_of = open.data();
        room = static_cast<uint32_t>(open.size());
      }
    }
    first_of[level] = first;
  }
}

void reuse_nodes(std::vector<ParseNode>&& nodes) {
  if (nodes.capacity() * sizeof(ParseNode) <= kSpareNodeBytes &&
      nodes.capacity() > spare_tree.capacity()) {
    spare_tree.swap(nodes);
  }
}

MemoEntry* State::memo_find(uint64_t key) {
  MemoEntry* e = slot_for(key);
  return e->key == key ? e : nullptr;
}

bool State::memo_replay(MemoEntry& e) {
  const uint32_t count = e.node_end - e.node_begin;
  if (count > 0) {
    // Once the invocation has ended, the only marks the node list can be cut
    // back to lie at or before its first node or after its last one, and the
    // list grows one slot at a time (or by a replay, which writes every slot
    // it covers). So the first write into the invocation's slots goes to its
    // first slot: the nodes are intact while that slot is.
    if (node_stamps[e.node_begin] > e.stamp) return false;
    const uint32_t dest = node_count;
    if (dest != e.node_begin) {
      while (nodes.size() < size_t{dest} + count) grow_nodes();
      std::memmove(&nodes[dest], &nodes[e.node_begin], count * sizeof(ParseNode));
      for (uint32_t i = dest; i < dest + count; ++i) {
        nodes[i].subtree_end = nodes[i].subtree_end - e.node_begin + dest;
        node_stamps[i] = ++node_writes;
      }
      e.node_begin = dest;
      e.node_end = dest + count;
      e.stamp = node_writes;
    }
    node_count = dest + count;
  }
  if (e.matched) pos = e.end;
  if (tracking) {
    const TrackEffect& t = memo_effects[e.effect];
    const Rule* lists = memo_rules.data() + t.list_begin;
    track_apply(t.track_pos, lists, t.expected_count, lists + t.expected_count, t.unexpected_count);
    literals_apply(t.literal_pos, memo_literals.data() + t.literal_begin, t.literal_count);
  }
  ++memo_hits;
  return true;
}

void State::track_isolate(TrackSave& saved) {
  saved.attempt_pos = attempt_pos;
  saved.expected.swap(expected);
  saved.unexpected.swap(unexpected);
  attempt_pos = 0;
  saved.literal_pos = literal_pos;
  saved.literals.swap(literals);
  literal_pos = 0;
}

void State::track_apply(uint32_t p, const Rule* exp, uint32_t exp_count, const Rule* unexp,
                        uint32_t unexp_count) {
  if (p < attempt_pos) return;
  if (p > attempt_pos) {
    attempt_pos = p;
    expected.clear();
    unexpected.clear();
  }
  expected.insert(expected.end(), exp, exp + exp_count);
  unexpected.insert(unexpected.end(), unexp, unexp + unexp_count);
}

void State::literals_apply(uint32_t p, const Literal* lits, uint32_t count) {
  if (p < literal_pos) return;
  if (p > literal_pos) {
    literal_pos = p;
    literals.clear();
  }
  literals.insert(literals.end(), lits, lits + count);
}

void State::memo_store(uint64_t key, bool matched, bool recorded, uint32_t node_begin,
                       TrackSave* saved) {
  // The effect of this invocation on empty lists is what the lists hold now.
  const uint32_t track_pos = attempt_pos;
  const auto list_begin = static_cast<uint32_t>(memo_rules.size());
  const auto exp_count = static_cast<uint32_t>(expected.size());
  const auto unexp_count = static_cast<uint32_t>(unexpected.size());
  if (!limit_hit) {
    if (2 * (memo_used + 1) > memo.size()) {
      std::vector<MemoEntry> old(2 * memo.size());
      old.swap(memo);
      for (const MemoEntry& e : old) {
        if (e.key != 0) *slot_for(e.key) = e;
      }
    }
    MemoEntry* e = slot_for(key);
    if (e->key == 0) ++memo_used;
    *e = MemoEntry{};
    e->key = key;
    e->matched = matched;
    e->end = pos;
    if (matched && recorded) {
      e->node_begin = node_begin;
      e->node_end = node_count;
      e->stamp = node_writes;
    }
    if (saved != nullptr) {
      e->effect = static_cast<uint32_t>(memo_effects.size());
      memo_effects.push_back(TrackEffect{track_pos, list_begin, exp_count, unexp_count, literal_pos,
                                         static_cast<uint32_t>(memo_literals.size()),
                                         static_cast<uint32_t>(literals.size())});
      memo_rules.insert(memo_rules.end(), expected.begin(), expected.end());
      memo_rules.insert(memo_rules.end(), unexpected.begin(), unexpected.end());
      memo_literals.insert(memo_literals.end(), literals.begin(), literals.end());
    }
  }
  if (saved != nullptr) {
    // Put this invocation's effect onto the lists set aside.
    std::vector<Rule> exp = std::move(expected);
    std::vector<Rule> unexp = std::move(unexpected);
    std::vector<Literal> lits = std::move(literals);
    const uint32_t lit_pos = literal_pos;
    attempt_pos = saved->attempt_pos;
    expected = std::move(saved->expected);
    unexpected = std::move(saved->unexpected);
    literal_pos = saved->literal_pos;
    literals = std::move(saved->literals);
    track_apply(track_pos, exp.data(), exp_count, unexp.data(), unexp_count);
    literals_apply(lit_pos, lits.data(), static_cast<uint32_t>(lits.size()));
  }
}

bool State::hit_limit() {
  if (!limit_hit) {
    limit_hit = true;
    call_budget = 0;
    limit_pos = pos;
  }
  return false;
}

void State::report_at(Rule r, uint32_t p, const TrackMark& mark, bool as_unexpected) {
  // A single report made inside the rule is more specific and stands for it.
  const uint32_t attempts =
      p == attempt_pos ? static_cast<uint32_t>(expected.size() + unexpected.size()) : 0;
  if (attempts > mark.attempts && attempts - mark.attempts == 1) return;
  // The rule stands for the literals tried inside it where it was entered.
  if (p == literal_pos) literals.resize(std::min<size_t>(literals.size(), mark.literals_len));
  if (p == attempt_pos) {
    // Reports made inside the rule are replaced by the rule itself.
    expected.resize(std::min<size_t>(expected.size(), mark.expected_len));
    unexpected.resize(std::min<size_t>(unexpected.size(), mark.unexpected_len));
  } else if (p > attempt_pos) {
    expected.clear();
    unexpected.clear();
    attempt_pos = p;
  }
  if (p == attempt_pos) (as_unexpected ? unexpected : expected).push_back(r);
}

void State::note_literal(Literal l) {
  if (pos > literal_pos) {
    literal_pos = pos;
    literals.clear();
  }
  literals.push_back(l);
}

SyntaxFailure failure_from(std::string_view text, const State& s) {
  SyntaxFailure f = rules_failure(text, s.attempt_pos, s.expected, s.unexpected);
  if (s.literal_pos == s.attempt_pos) {
    for (const Literal& l : s.literals) {
      const std::string_view t = l;
      if (std::find(f.literals.begin(), f.literals.end(), t) == f.literals.end()) {
        f.literals.push_back(t);
      }
    }
  }
  return f;
}

}  // namespace graphwarden::parser::peg
