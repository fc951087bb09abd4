// Schema checks: labels, relationship types, property keys and relationship
// endpoints compared with the schema, with a suggestion of the closest
// declared name when one is near enough.
//
// Membership tests are hash lookups; the sorted candidate lists are built
// only once a name turned out to be unknown.
//
// Names from the tree keep the backticks they were written with, while the
// schema declares names without them: every lookup compares the name without
// its backticks, and messages show it as written. A suggested replacement is
// put between backticks when it could not be written bare, so that the
// corrected query still parses.
#include <algorithm>
#include <array>
#include <string>
#include <variant>
#include <vector>

#include "util/cypher_names.h"
#include "util/unicode_lower.h"
#include "util/utf8.h"
#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {
namespace {

// Candidates further away than this are no suggestion.
constexpr size_t kMaxDistance = 3;

// Levenshtein distance over bytes, or kMaxDistance + 1 when it exceeds
// kMaxDistance. A cell (i, j) of the table is at least |i - j|, so a path of
// cost at most kMaxDistance never leaves the band of cells within
// kMaxDistance of the diagonal: only that band is computed, everything
// outside it counts as kMaxDistance + 1. The work is linear in the length.
// The computation also stops as soon as a whole row exceeds kMaxDistance.
size_t bounded_distance(std::string_view a, std::string_view b) {
  constexpr size_t kOut = kMaxDistance + 1;
  const size_t n = a.size();
  const size_t m = b.size();
  std::vector<size_t> prev(m + 2, kOut);
  std::vector<size_t> cur(m + 2, kOut);
  for (size_t j = 0; j <= std::min(m, kMaxDistance); ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    const size_t lo = i > kMaxDistance ? i - kMaxDistance : 1;
    const size_t hi = std::min(m, i + kMaxDistance);
    cur[lo - 1] = lo == 1 ? std::min(i, kOut) : kOut;
    size_t row_min = cur[lo - 1];
    for (size_t j = lo; j <= hi; ++j) {
      size_t substitution = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitution, kOut});
      row_min = std::min(row_min, cur[j]);
    }
    cur[hi + 1] = kOut;
    if (row_min > kMaxDistance) return kOut;
    std::swap(prev, cur);
  }
  return std::min(prev[m], kOut);
}

// The name a schema would declare for a name written in a query.
std::string_view unquoted(std::string_view name) {
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

std::string hint(std::optional<std::string_view> candidate, char sigil) {
  if (!candidate) return {};
  std::string out = ", did you mean ";
  out += sigil;
  out += *candidate;
  out += '?';
  return out;
}

std::optional<Suggestion> make_label_suggestion(std::string_view name,
                                                std::optional<std::string_view> candidate) {
  if (!candidate) return std::nullopt;
  std::string original = ":" + std::string(name);
  std::string replacement = ":" + util::written_name(*candidate);
  std::string description = "Replace " + original + " with " + replacement;
  return Suggestion{std::move(original), std::move(replacement), std::move(description)};
}

std::optional<Suggestion> make_property_suggestion(std::string_view key,
                                                   std::optional<std::string_view> candidate) {
  if (!candidate) return std::nullopt;
  std::string replacement = util::written_name(*candidate);
  std::string description = "Replace property '" + std::string(key) + "' with '" + replacement + "'";
  return Suggestion{std::string(key), std::move(replacement), std::move(description)};
}

bool contains(const schema::StringSet& set, std::string_view key) {
  return set.find(key) != set.end();
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) out.push_back(util::next_code_point(text, i));
  return out;
}

// Edit distance in which a swap of two adjacent characters counts as one
// edit (optimal string alignment), or `bound + 1` when it exceeds `bound`.
size_t swap_distance(const std::u32string& a, const std::u32string& b, size_t bound) {
  const size_t n = a.size();
  const size_t m = b.size();
  if ((n > m ? n - m : m - n) > bound) return bound + 1;
  std::vector<size_t> before(m + 1), prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    size_t row_min = cur[0];
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        cur[j] = std::min(cur[j], before[j - 2] + 1);
      }
      row_min = std::min(row_min, cur[j]);
    }
    if (row_min > bound + 1) return bound + 1;
    std::swap(before, prev);
    std::swap(prev, cur);
  }
  return std::min(prev[m], bound + 1);
}

// The edit that writes `candidate` in place of the name `name` at the end of
// `span` (a label's span starts at its colon, which stays).
std::optional<TextEdit> name_edit(std::optional<ByteRange> span, std::string_view name,
                                  std::optional<std::string_view> candidate) {
  if (!span || !candidate || span->end - span->begin < name.size()) return std::nullopt;
  const auto begin = static_cast<uint32_t>(span->end - name.size());
  return TextEdit{ByteRange{begin, span->end}, util::written_name(*candidate)};
}

}  // namespace

bool is_safe_suggestion(std::string_view name, std::string_view candidate,
                        const std::vector<std::string_view>& candidates) {
  const std::u32string written = code_points(unicode_lower(name));
  const size_t limit = std::max<size_t>(1, code_points(name).size() / 4);
  const size_t distance = swap_distance(written, code_points(unicode_lower(candidate)), limit);
  if (distance > limit) return false;
  // The nearest candidate must be unique: no other one as near.
  for (std::string_view other : candidates) {
    if (other == candidate) continue;
    if (swap_distance(written, code_points(unicode_lower(other)), distance) <= distance) {
      return false;
    }
  }
  return true;
}

void SemanticValidator::push_name_error(DiagnosticCode code, std::string message,
                                        std::string_view name,
                                        std::optional<std::string_view> candidate,
                                        const std::vector<std::string_view>& candidates,
                                        std::optional<ByteRange> span, bool with_colon) {
  std::optional<Suggestion> suggestion = with_colon ? make_label_suggestion(name, candidate)
                                                    : make_property_suggestion(name, candidate);
  const bool has_suggestion = suggestion.has_value();
  push_error(code, std::move(message), std::move(suggestion), span,
             name_edit(span, name, candidate));
  if (has_suggestion) {
    diagnostics_.back().suggestion_safe =
        is_safe_suggestion(unquoted(name), *candidate, candidates);
  }
}

std::optional<std::string_view> closest_match(std::string_view name,
                                              const std::vector<std::string_view>& candidates) {
  if (candidates.empty()) return std::nullopt;
  const std::string a = unicode_lower(name);
  std::optional<std::string_view> best;
  size_t best_distance = kMaxDistance + 1;
  for (std::string_view candidate : candidates) {
    const std::string b = unicode_lower(candidate);
    size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > kMaxDistance) continue;
    size_t d = bounded_distance(a, b);
    if (d < best_distance) {  // strictly smaller: the earlier candidate keeps a tie
      best = candidate;
      best_distance = d;
      if (d == 0) break;
    }
  }
  return best;
}

std::optional<Suggestion> label_suggestion(std::string_view name,
                                           const std::vector<std::string_view>& candidates) {
  return make_label_suggestion(name, closest_match(name, candidates));
}

std::optional<Suggestion> property_suggestion(std::string_view key,
                                              const std::vector<std::string_view>& candidates) {
  return make_property_suggestion(key, closest_match(key, candidates));
}

void SemanticValidator::validate_node_pattern(const ast::NodePattern& node) {
  for (size_t i = 0; i < node.labels.size(); ++i) {
    const std::string& label = node.labels[i];
    if (schema_.has_node_label(unquoted(label))) continue;
    auto candidate = closest_match(unquoted(label), node_labels_);
    push_name_error(DiagnosticCode::UnknownNodeLabel,
                    "Unknown node label: :" + label + hint(candidate, ':'), label, candidate,
                    node_labels_, byte_range(&node.label_spans, i), true);
  }
  if (!node.properties || node.labels.empty()) return;
  const auto* map = std::get_if<ast::ExprMap>(&*node.properties);
  if (!map) return;
  if (dialect_ == parser::Dialect::Neo4j && node.labels.size() > 1) {
    check_map_keys_alternatives(node.labels, *map, /*nodes=*/true);
    return;
  }
  for (size_t k = 0; k < map->entries.size(); ++k) {
    const std::string& key = map->entries[k].first;
    for (const std::string& label : node.labels) {
      const schema::StringSet* props = schema_.node_property_set(unquoted(label));
      if (!props || contains(*props, unquoted(key))) continue;  // undeclared: E201 above
      const auto candidates = schema_.node_properties(unquoted(label));
      auto candidate = closest_match(unquoted(key), candidates);
      push_name_error(DiagnosticCode::UnknownNodeProperty,
                      "Unknown property '" + key + "' for node label :" + label +
                          hint(candidate, '.'),
                      key, candidate, candidates, byte_range(&map->key_spans, k), false);
    }
  }
}

void SemanticValidator::validate_rel_pattern_with_endpoints(
    const ast::RelationshipPattern& rel, const std::vector<std::string>& left_labels,
    const std::vector<std::string>& right_labels) {
  const auto* map = rel.properties ? std::get_if<ast::ExprMap>(&*rel.properties) : nullptr;
  if (map && dialect_ == parser::Dialect::Neo4j && rel.rel_types.size() > 1) {
    // Checked once against all alternatives; the loop below checks the rest.
    check_map_keys_alternatives(rel.rel_types, *map, /*nodes=*/false);
    map = nullptr;
  }
  const std::optional<ByteRange> rel_span = byte_range(rel.span);
  for (size_t i = 0; i < rel.rel_types.size(); ++i) {
    const std::string& type = rel.rel_types[i];
    const schema::RelDef* def = schema_.find_rel(unquoted(type));
    if (!def) {
      auto candidate = closest_match(unquoted(type), rel_types_);
      push_name_error(DiagnosticCode::UnknownRelType,
                      "Unknown relationship type: :" + type + hint(candidate, ':'), type,
                      candidate, rel_types_, byte_range(&rel.type_spans, i), true);
      continue;
    }
    if (map) {
      for (size_t k = 0; k < map->entries.size(); ++k) {
        const std::string& key = map->entries[k].first;
        if (contains(def->properties, unquoted(key))) continue;
        const auto candidates = schema_.rel_properties(unquoted(type));
        auto candidate = closest_match(unquoted(key), candidates);
        push_name_error(DiagnosticCode::UnknownRelProperty,
                        "Unknown property '" + key + "' for relationship type :" + type +
                            hint(candidate, '.'),
                        key, candidate, candidates, byte_range(&map->key_spans, k), false);
      }
    }
    if (rel.direction == ast::Direction::Undirected) continue;
    const bool outgoing = rel.direction == ast::Direction::Outgoing;
    const std::vector<std::string>& sources = outgoing ? left_labels : right_labels;
    const std::vector<std::string>& targets = outgoing ? right_labels : left_labels;
    if (def->more_pairs.empty()) {
      check_endpoint_label(sources, def->source, "source", type, rel_span);
      check_endpoint_label(targets, def->target, "target", type, rel_span);
    } else {
      check_endpoint_pairs(sources, targets, *def, type, rel_span);
    }
  }
}

void SemanticValidator::check_endpoint_label(const std::vector<std::string>& labels,
                                             std::string_view expected, std::string_view role,
                                             std::string_view rel_type,
                                             std::optional<ByteRange> span) {
  if (labels.empty()) return;
  if (std::any_of(labels.begin(), labels.end(),
                  [&](const std::string& l) { return unquoted(l) == expected; })) {
    return;
  }
  bool any_declared = std::any_of(labels.begin(), labels.end(), [&](const std::string& l) {
    return schema_.has_node_label(unquoted(l));
  });
  if (!any_declared) return;  // the undeclared labels have their E201
  std::string message = "Relationship :";
  message.append(rel_type).append(" expects ").append(role).append(" label :");
  message.append(expected).append(", but node has label(s): ");
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) message += ", ";
    message += ':';
    message += labels[i];
  }
  push_error(DiagnosticCode::WrongEndpointLabel, std::move(message), std::nullopt, span);
}

bool SemanticValidator::endpoint_fits(const std::vector<std::string>& labels,
                                      std::string_view expected) const {
  if (labels.empty()) return true;
  if (std::any_of(labels.begin(), labels.end(),
                  [&](const std::string& l) { return unquoted(l) == expected; })) {
    return true;
  }
  // A node none of whose labels is declared has its E201s instead.
  return std::none_of(labels.begin(), labels.end(), [&](const std::string& l) {
    return schema_.has_node_label(unquoted(l));
  });
}

void SemanticValidator::check_endpoint_pairs(const std::vector<std::string>& sources,
                                             const std::vector<std::string>& targets,
                                             const schema::RelDef& def,
                                             std::string_view rel_type,
                                             std::optional<ByteRange> span) {
  const auto pairs = def.pairs();
  bool source_fits = false;
  for (const auto& [from, to] : pairs) {
    if (!endpoint_fits(sources, from)) continue;
    if (endpoint_fits(targets, to)) return;  // one pair fits both ends
    source_fits = true;
  }
  // No pair fits: the source is wrong when no pair's source fits it; the
  // target is then judged against every pair, else against the pairs whose
  // source fits.
  auto expect = [&](std::string_view role, const std::vector<std::string>& labels,
                    const std::vector<std::string_view>& fitting) {
    std::string message = "Relationship :";
    message.append(rel_type).append(" expects ").append(role).append(" label ");
    for (size_t i = 0; i < fitting.size(); ++i) {
      if (i > 0) message += " or ";
      message += ':';
      message += fitting[i];
    }
    message += ", but node has label(s): ";
    for (size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) message += ", ";
      message += ':';
      message += labels[i];
    }
    push_error(DiagnosticCode::WrongEndpointLabel, std::move(message), std::nullopt, span);
  };
  auto add_unique = [](std::vector<std::string_view>& list, std::string_view name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  };
  std::vector<std::string_view> fitting;
  if (!source_fits) {
    for (const auto& pair : pairs) add_unique(fitting, pair.first);
    expect("source", sources, fitting);
  }
  fitting.clear();
  bool target_fits = false;
  for (const auto& [from, to] : pairs) {
    if (source_fits && !endpoint_fits(sources, from)) continue;
    add_unique(fitting, to);
    target_fits = target_fits || endpoint_fits(targets, to);
  }
  if (!target_fits) expect("target", targets, fitting);
}

void SemanticValidator::validate_property_access(std::string_view variable,
                                                 const std::vector<std::string>& keys,
                                                 const std::vector<ast::SourceSpan>* key_spans) {
  auto it = scope_.find(variable);
  if (it == scope_.end()) return;
  // A copy: recording a diagnostic must not be able to disturb the list.
  const std::vector<std::string> names = it->second;
  if (dialect_ == parser::Dialect::Neo4j && names.size() > 1) {
    validate_property_access_alternatives(variable, names, keys, key_spans);
    return;
  }
  for (const std::string& name : names) {
    if (const schema::StringSet* props = schema_.node_property_set(unquoted(name))) {
      for (size_t k = 0; k < keys.size(); ++k) {
        const std::string& key = keys[k];
        if (contains(*props, unquoted(key))) continue;
        const auto candidates = schema_.node_properties(unquoted(name));
        auto candidate = closest_match(unquoted(key), candidates);
        std::string message = "Unknown property '" + key + "' on variable '";
        message.append(variable).append("' with label :").append(name);
        message += hint(candidate, '.');
        push_name_error(DiagnosticCode::UnknownNodePropertyOnVar, std::move(message), key,
                        candidate, candidates, byte_range(key_spans, k), false);
      }
    } else if (const schema::RelDef* def = schema_.find_rel(unquoted(name))) {
      for (size_t k = 0; k < keys.size(); ++k) {
        const std::string& key = keys[k];
        if (contains(def->properties, unquoted(key))) continue;
        const auto candidates = schema_.rel_properties(unquoted(name));
        auto candidate = closest_match(unquoted(key), candidates);
        std::string message = "Unknown property '" + key + "' on variable '";
        message.append(variable).append("' with relationship type :").append(name);
        message += hint(candidate, '.');
        push_name_error(DiagnosticCode::UnknownRelPropertyOnVar, std::move(message), key,
                        candidate, candidates, byte_range(key_spans, k), false);
      }
    }
  }
}

void SemanticValidator::check_set_labels(const std::vector<std::string>& labels,
                                         const std::vector<ast::SourceSpan>* spans) {
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string& label = labels[i];
    if (schema_.has_node_label(unquoted(label))) continue;
    auto candidate = closest_match(unquoted(label), node_labels_);
    push_name_error(DiagnosticCode::UnknownNodeLabelInSet,
                    "Unknown node label in SET: :" + label + hint(candidate, ':'), label,
                    candidate, node_labels_, byte_range(spans, i), true);
  }
}

void SemanticValidator::check_remove_labels(const std::vector<std::string>& labels,
                                            const std::vector<ast::SourceSpan>* spans) {
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string& label = labels[i];
    if (schema_.has_node_label(unquoted(label))) continue;
    auto candidate = closest_match(unquoted(label), node_labels_);
    push_name_error(DiagnosticCode::UnknownNodeLabelInRemove,
                    "Unknown node label in REMOVE: :" + label + hint(candidate, ':'), label,
                    candidate, node_labels_, byte_range(spans, i), true);
  }
}

}  // namespace graphwarden::validator
