// The parts of the PEG engine that are not templates: state set-up, limits
// and failure tracking.
#include "parser/engine.h"

#include <algorithm>

namespace graphwarden::parser::peg {

State::State(std::string_view t, bool record, bool track, const Limits& limits)
    : text(t.data()),
      size(static_cast<uint32_t>(t.size())),
      record_nodes(record),
      tracking(track),
      max_depth(limits.max_depth),
      max_calls(limits.calls_base + limits.calls_per_byte * t.size()) {
  // Expression chains make about one node per byte of a typical query; long
  // texts grow the list as they need.
  if (record_nodes) nodes.resize(std::min<size_t>(64 + t.size(), size_t{1} << 16));
}

void State::grow_nodes() { nodes.resize(2 * nodes.size()); }

bool State::hit_limit() {
  if (!limit_hit) {
    limit_hit = true;
    limit_pos = pos;
  }
  return false;
}

void State::report(Rule r, uint32_t p, const TrackMark& mark, bool as_unexpected) {
  // Rules invoked from inside an atomic rule leave no trace.
  if (atomic) return;
  // A single report made inside the rule is more specific and stands for it.
  const uint32_t attempts =
      p == attempt_pos ? static_cast<uint32_t>(expected.size() + unexpected.size()) : 0;
  if (attempts > mark.attempts && attempts - mark.attempts == 1) return;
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

SyntaxFailure failure_from(std::string_view text, const State& s) {
  return rules_failure(text, s.attempt_pos, s.expected, s.unexpected);
}

}  // namespace graphwarden::parser::peg
