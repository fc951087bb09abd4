// Schema checks: labels, relationship types, property keys and relationship
// endpoints compared with the schema, with a suggestion of the closest
// declared name when one is near enough.
//
// Membership tests are hash lookups. The candidate lists are lower-cased
// once per schema (SchemaNames), and each distinct unknown name is looked up
// once per query.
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

#include "parser/cypher_names.h"
#include "util/unicode_lower.h"
#include "util/utf8.h"
#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {
namespace {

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
  std::string replacement = ":" + parser::written_name(*candidate);
  std::string description = "Replace " + original + " with " + replacement;
  return Suggestion{std::move(original), std::move(replacement), std::move(description)};
}

std::optional<Suggestion> make_property_suggestion(std::string_view key,
                                                   std::optional<std::string_view> candidate) {
  if (!candidate) return std::nullopt;
  std::string replacement = parser::written_name(*candidate);
  std::string description =
      "Replace property '" + std::string(key) + "' with '" + replacement + "'";
  return Suggestion{std::string(key), std::move(replacement), std::move(description)};
}

bool contains(const schema::StringSet& set, std::string_view key) {
  return set.find(key) != set.end();
}

// The code points of `text`, in `out` (whose room is reused).
void code_points(std::string_view text, std::u32string& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) out.push_back(util::next_code_point(text, i));
}

// The rows of swap_distance, kept from one call to the next of a search
// over many candidates.
struct DistanceRows {
  std::vector<size_t> before, prev, cur;
};

// Edit distance in which a swap of two adjacent characters counts as one
// edit (optimal string alignment), or `bound + 1` when it exceeds `bound`.
// As for bounded_distance, only the band of cells within `bound` of the
// diagonal is computed, so the work is linear in the length.
size_t swap_distance(const std::u32string& a, const std::u32string& b, size_t bound,
                     DistanceRows& rows) {
  const size_t out = bound + 1;
  const size_t n = a.size();
  const size_t m = b.size();
  if ((n > m ? n - m : m - n) > bound) return out;
  auto& [before, prev, cur] = rows;
  before.assign(m + 2, out);
  prev.assign(m + 2, out);
  cur.assign(m + 2, out);
  for (size_t j = 0; j <= std::min(m, bound); ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    const size_t lo = i > bound ? i - bound : 1;
    const size_t hi = std::min(m, i + bound);
    cur[lo - 1] = lo == 1 ? std::min(i, out) : out;
    size_t row_min = cur[lo - 1];
    for (size_t j = lo; j <= hi; ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      size_t d = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost, out});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d = std::min(d, before[j - 2] + 1);
      }
      cur[j] = d;
      row_min = std::min(row_min, d);
    }
    cur[hi + 1] = out;
    if (row_min > bound) return out;
    std::swap(before, prev);
    std::swap(prev, cur);
  }
  return std::min(prev[m], out);
}

// The edit that writes `candidate` in place of the name `name` at the end of
// `span` (a label's span starts at its colon, which stays).
std::optional<TextEdit> name_edit(std::optional<ByteRange> span, std::string_view name,
                                  std::optional<std::string_view> candidate) {
  if (!span || !candidate || span->end - span->begin < name.size()) return std::nullopt;
  const auto begin = static_cast<uint32_t>(span->end - name.size());
  return TextEdit{ByteRange{begin, span->end}, parser::written_name(*candidate)};
}

}  // namespace

bool is_safe_suggestion(std::string_view name, std::string_view candidate,
                        const std::vector<std::string_view>& candidates) {
  std::u32string written;
  code_points(name, written);
  // The suggested candidate lies within kMaxSuggestionDistance edits (without swaps),
  // so no distance beyond that needs computing.
  const size_t limit = std::min(kMaxSuggestionDistance, std::max<size_t>(1, written.size() / 4));
  code_points(unicode_lower(name), written);
  std::u32string other_points;
  DistanceRows rows;
  code_points(unicode_lower(candidate), other_points);
  const size_t distance = swap_distance(written, other_points, limit, rows);
  if (distance > limit) return false;
  // The nearest candidate must be unique: no other one as near.
  for (std::string_view other : candidates) {
    if (other == candidate) continue;
    code_points(unicode_lower(other), other_points);
    if (swap_distance(written, other_points, distance, rows) <= distance) return false;
  }
  return true;
}

void SemanticValidator::push_name_error(DiagnosticCode code, std::string message,
                                        std::string_view name,
                                        std::optional<std::string_view> candidate,
                                        const NameIndex& candidates, std::optional<ByteRange> span,
                                        bool with_colon) {
  const bool safe = candidate && is_safe_suggestion(unquoted(name), *candidate, candidates.names());
  // The Neo4j dialect offers only suggestions that are safe to apply unseen.
  if (dialect_ == parser::Dialect::Neo4j && !safe) candidate.reset();
  message += hint(candidate, with_colon ? ':' : '.');
  std::optional<Suggestion> suggestion = with_colon ? make_label_suggestion(name, candidate)
                                                    : make_property_suggestion(name, candidate);
  const bool has_suggestion = suggestion.has_value();
  push_error(code, std::move(message), std::move(suggestion), span,
             name_edit(span, name, candidate));
  if (has_suggestion) diagnostics_.back().suggestion_safe = safe;
}

const schema::StringSet* SemanticValidator::label_properties(std::string_view label) const {
  const size_t known = std::min(known_label_count_, kKnownLabels);
  for (size_t i = 0; i < known; ++i) {
    if (known_labels_[i].name == label) return known_labels_[i].properties;
  }
  auto it = schema_.nodes.find(label);
  if (it == schema_.nodes.end()) return nullptr;
  known_labels_[known_label_count_++ % kKnownLabels] = KnownLabel{it->first, &it->second};
  return &it->second;
}

std::optional<std::string_view> closest_match(std::string_view name,
                                              const std::vector<std::string_view>& candidates) {
  return NameIndex(candidates).closest(name);
}

std::optional<std::string_view> SemanticValidator::closest(std::string_view name,
                                                           const NameIndex& candidates) {
  if (candidates.size() == 0) return std::nullopt;
  // One lookup per distinct name and list in a query: the key is the list's
  // address followed by the name.
  std::string key(reinterpret_cast<const char*>(&candidates), sizeof(&candidates));
  key.append(name);
  auto [it, inserted] = closest_memo_.try_emplace(std::move(key));
  if (inserted) it->second = candidates.closest(name, &distance_computations_);
  return it->second;
}

std::optional<Suggestion> label_suggestion(std::string_view name,
                                           const std::vector<std::string_view>& candidates) {
  return make_label_suggestion(name, closest_match(name, candidates));
}

void SemanticValidator::validate_node_pattern(const ast::NodePattern& node) {
  // A label expression names every label it mentions; `labels` holds a part.
  // Its names carry no span of their own.
  const std::vector<std::string> expression_names =
      node.label_expression ? label_expression_names(*node.label_expression)
                            : std::vector<std::string>{};
  std::span<const std::string> checked = node.label_expression
                                             ? std::span<const std::string>(expression_names)
                                             : std::span<const std::string>(node.labels);
  for (size_t i = 0; i < checked.size(); ++i) {
    const std::string& label = checked[i];
    if (label_properties(unquoted(label))) continue;
    auto candidate = closest(unquoted(label), names_->labels());
    // An expression's spans are those of its names as written; a name
    // written twice leaves them unpaired.
    const bool paired = !node.label_expression || node.label_spans.size() == checked.size();
    const std::optional<ByteRange> span = paired ? byte_range(&node.label_spans, i) : std::nullopt;
    push_name_error(DiagnosticCode::UnknownNodeLabel, "Unknown node label: :" + label, label,
                    candidate, names_->labels(), span, true);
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
      const schema::StringSet* props = label_properties(unquoted(label));
      if (!props || contains(*props, unquoted(key))) continue;  // undeclared: E201 above
      const NameIndex& candidates = names_->node_properties(unquoted(label));
      auto candidate = closest(unquoted(key), candidates);
      push_name_error(DiagnosticCode::UnknownNodeProperty,
                      "Unknown property '" + key + "' for node label :" + label, key, candidate,
                      candidates, byte_range(&map->key_spans, k), false);
    }
  }
}

void SemanticValidator::validate_rel_pattern_with_endpoints(
    const ast::RelationshipPattern& rel, std::span<const std::string> left_labels,
    std::span<const std::string> right_labels) {
  const auto* map = rel.properties ? std::get_if<ast::ExprMap>(&*rel.properties) : nullptr;
  if (map && dialect_ == parser::Dialect::Neo4j && rel.rel_types.size() > 1) {
    // Checked once against all alternatives; the loop below checks the rest.
    check_map_keys_alternatives(rel.rel_types, *map, /*nodes=*/false);
    map = nullptr;
  }
  if (rel.type_expression) {
    // Only the names are checked; `rel_types` is empty then.
    const std::vector<std::string> names = label_expression_names(*rel.type_expression);
    const bool paired = rel.type_spans.size() == names.size();
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& type = names[i];
      if (schema_.find_rel(unquoted(type))) continue;
      auto candidate = closest(unquoted(type), names_->rel_types());
      push_name_error(DiagnosticCode::UnknownRelType, "Unknown relationship type: :" + type, type,
                      candidate, names_->rel_types(),
                      paired ? byte_range(&rel.type_spans, i) : std::nullopt, true);
    }
  }
  const std::optional<ByteRange> rel_span = byte_range(rel.span);
  for (size_t i = 0; i < rel.rel_types.size(); ++i) {
    const std::string& type = rel.rel_types[i];
    const schema::RelDef* def = schema_.find_rel(unquoted(type));
    if (!def) {
      auto candidate = closest(unquoted(type), names_->rel_types());
      push_name_error(DiagnosticCode::UnknownRelType, "Unknown relationship type: :" + type, type,
                      candidate, names_->rel_types(), byte_range(&rel.type_spans, i), true);
      continue;
    }
    if (map) {
      for (size_t k = 0; k < map->entries.size(); ++k) {
        const std::string& key = map->entries[k].first;
        if (contains(def->properties, unquoted(key))) continue;
        const NameIndex& candidates = names_->rel_properties(unquoted(type));
        auto candidate = closest(unquoted(key), candidates);
        push_name_error(DiagnosticCode::UnknownRelProperty,
                        "Unknown property '" + key + "' for relationship type :" + type, key,
                        candidate, candidates, byte_range(&map->key_spans, k), false);
      }
    }
    if (rel.direction == ast::Direction::Undirected) continue;
    const bool outgoing = rel.direction == ast::Direction::Outgoing;
    std::span<const std::string> sources = outgoing ? left_labels : right_labels;
    std::span<const std::string> targets = outgoing ? right_labels : left_labels;
    const size_t before = diagnostics_.size();
    if (def->more_pairs.empty()) {
      check_endpoint_label(sources, def->source, "source", type, rel_span);
      check_endpoint_label(targets, def->target, "target", type, rel_span);
    } else {
      check_endpoint_pairs(sources, targets, *def, type, rel_span);
    }
    if (dialect_ == parser::Dialect::Neo4j && diagnostics_.size() > before) {
      suggest_reversed_arrow(rel, sources, targets, *def, before);
    }
  }
}

void SemanticValidator::check_endpoint_label(std::span<const std::string> labels,
                                             std::string_view expected, std::string_view role,
                                             std::string_view rel_type,
                                             std::optional<ByteRange> span) {
  if (labels.empty()) return;
  if (std::any_of(labels.begin(), labels.end(),
                  [&](const std::string& l) { return unquoted(l) == expected; })) {
    return;
  }
  bool any_declared = std::any_of(labels.begin(), labels.end(), [&](const std::string& l) {
    return label_properties(unquoted(l)) != nullptr;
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

void SemanticValidator::suggest_reversed_arrow(const ast::RelationshipPattern& rel,
                                               std::span<const std::string> sources,
                                               std::span<const std::string> targets,
                                               const schema::RelDef& def, size_t first) {
  const auto pairs = def.pairs();
  const bool reverse_fits = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) {
    return endpoint_fits(targets, p.first) && endpoint_fits(sources, p.second);
  });
  if (!reverse_fits || !rel.span.known() || rel.span.end > text_.size()) return;
  std::string_view written = text_.substr(rel.span.begin, rel.span.end - rel.span.begin);
  while (!written.empty() && (written.back() == ' ' || written.back() == '\t' ||
                              written.back() == '\r' || written.back() == '\n')) {
    written.remove_suffix(1);
  }
  std::string reversed;
  if (!written.empty() && written.front() == '<') {
    reversed = std::string(written.substr(1)) + ">";
  } else if (!written.empty() && written.back() == '>') {
    reversed = "<" + std::string(written.substr(0, written.size() - 1));
  } else {
    return;
  }
  const ByteRange range{rel.span.begin, static_cast<uint32_t>(rel.span.begin + written.size())};
  for (size_t i = first; i < diagnostics_.size(); ++i) {
    ValidationDiagnostic& d = diagnostics_[i];
    if (d.code != DiagnosticCode::WrongEndpointLabel) continue;
    d.suggestion =
        Suggestion{std::string(written), reversed, "Reverse the relationship's direction"};
    d.edit = TextEdit{range, reversed};
    d.suggestion_safe = true;
  }
}

bool SemanticValidator::endpoint_fits(std::span<const std::string> labels,
                                      std::string_view expected) const {
  if (labels.empty()) return true;
  if (std::any_of(labels.begin(), labels.end(),
                  [&](const std::string& l) { return unquoted(l) == expected; })) {
    return true;
  }
  // A node none of whose labels is declared has its E201s instead.
  return std::none_of(labels.begin(), labels.end(), [&](const std::string& l) {
    return label_properties(unquoted(l)) != nullptr;
  });
}

void SemanticValidator::check_endpoint_pairs(std::span<const std::string> sources,
                                             std::span<const std::string> targets,
                                             const schema::RelDef& def, std::string_view rel_type,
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
  auto expect = [&](std::string_view role, std::span<const std::string> labels,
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
                                                 std::span<const std::string> keys,
                                                 const ast::Vec<ast::SourceSpan>* key_spans) {
  check_property_keys(variable, keys,
                      key_spans ? std::span<const ast::SourceSpan>(*key_spans)
                                : std::span<const ast::SourceSpan>());
}

void SemanticValidator::check_property_keys(std::string_view variable,
                                            std::span<const std::string> keys,
                                            std::span<const ast::SourceSpan> key_spans) {
  auto it = scope_.find(variable);
  if (it == scope_.end()) return;
  // Recording a diagnostic leaves the scope alone: the list is read in place.
  const Scope::Names& names = it->second;
  if (dialect_ == parser::Dialect::Neo4j && names.size() > 1) {
    validate_property_access_alternatives(variable, names, keys, key_spans);
    return;
  }
  // E303 (label) or E304 (type) for each key that `declared` lacks; the
  // suggestion candidates are looked up only then.
  const auto check_keys = [&](const std::string& name, const schema::StringSet& declared,
                              const auto& candidates_of, DiagnosticCode code,
                              std::string_view kind) {
    for (size_t k = 0; k < keys.size(); ++k) {
      const std::string& key = keys[k];
      if (contains(declared, unquoted(key))) continue;
      const NameIndex& candidates = candidates_of(unquoted(name));
      auto candidate = closest(unquoted(key), candidates);
      std::string message = "Unknown property '" + key + "' on variable '";
      message.append(variable).append("' with ").append(kind).append(" :").append(name);
      push_name_error(code, std::move(message), key, candidate, candidates,
                      byte_range(key_spans, k), false);
    }
  };
  for (const std::string& name : names) {
    if (const schema::StringSet* props = label_properties(unquoted(name))) {
      check_keys(
          name, *props,
          [this](std::string_view label) -> const NameIndex& {
            return names_->node_properties(label);
          },
          DiagnosticCode::UnknownNodePropertyOnVar, "label");
    } else if (const schema::RelDef* def = schema_.find_rel(unquoted(name))) {
      check_keys(
          name, def->properties,
          [this](std::string_view type) -> const NameIndex& {
            return names_->rel_properties(type);
          },
          DiagnosticCode::UnknownRelPropertyOnVar, "relationship type");
    }
  }
}

void SemanticValidator::check_label_predicate(const ast::LabelPredicate& predicate) {
  // A name may be a label or, for a relationship variable, a type. An
  // unknown name is taken for a type when the variable is bound to types or
  // another name of the predicate is one.
  const std::vector<std::string> names = label_expression_names(predicate.labels);
  const auto is_type = [&](const std::string& n) {
    return schema_.find_rel(unquoted(n)) != nullptr;
  };
  bool relationship = std::any_of(names.begin(), names.end(), is_type);
  if (const auto* var = predicate.expr->get_if<ast::Variable>()) {
    auto it = scope_.find(var->name);
    if (it != scope_.end()) {
      relationship = relationship || std::any_of(it->second.begin(), it->second.end(), is_type);
    }
  }
  // The names' spans as written; a name written twice leaves them unpaired.
  const bool paired = predicate.label_spans.size() == names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (label_properties(unquoted(name)) || is_type(name)) continue;
    const std::optional<ByteRange> span =
        paired ? byte_range(&predicate.label_spans, i) : std::nullopt;
    if (relationship) {
      auto candidate = closest(unquoted(name), names_->rel_types());
      push_name_error(DiagnosticCode::UnknownRelType, "Unknown relationship type: :" + name, name,
                      candidate, names_->rel_types(), span, true);
    } else {
      auto candidate = closest(unquoted(name), names_->labels());
      push_name_error(DiagnosticCode::UnknownNodeLabel, "Unknown node label: :" + name, name,
                      candidate, names_->labels(), span, true);
    }
  }
}

void SemanticValidator::check_set_labels(std::span<const std::string> labels,
                                         const ast::Vec<ast::SourceSpan>* spans) {
  check_written_labels(labels, spans, DiagnosticCode::UnknownNodeLabelInSet, "SET");
}

void SemanticValidator::check_remove_labels(std::span<const std::string> labels,
                                            const ast::Vec<ast::SourceSpan>* spans) {
  check_written_labels(labels, spans, DiagnosticCode::UnknownNodeLabelInRemove, "REMOVE");
}

void SemanticValidator::check_written_labels(std::span<const std::string> labels,
                                             const ast::Vec<ast::SourceSpan>* spans,
                                             DiagnosticCode code, std::string_view clause) {
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string& label = labels[i];
    if (label_properties(unquoted(label))) continue;
    auto candidate = closest(unquoted(label), names_->labels());
    push_name_error(code, "Unknown node label in " + std::string(clause) + ": :" + label, label,
                    candidate, names_->labels(), byte_range(spans, i), true);
  }
}

}  // namespace graphwarden::validator
