// Performance warnings for MATCH clauses: disconnected pattern parts
// (a Cartesian product), unlabeled nodes without a WHERE (a full scan) and
// variable-length relationships without an upper bound.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {
namespace {

// The variables written in one pattern part: path, nodes and relationships.
std::vector<std::string_view> part_variables(const ast::PatternPart& part) {
  std::vector<std::string_view> names;
  if (part.variable) names.emplace_back(*part.variable);
  if (part.element.start.variable) names.emplace_back(*part.element.start.variable);
  for (const auto& [rel, node] : part.element.chain) {
    if (rel.variable) names.emplace_back(*rel.variable);
    if (node.variable) names.emplace_back(*node.variable);
  }
  return names;
}

// The first node pattern without a label, in the order written.
const ast::NodePattern* first_unlabeled_node(const ast::Pattern& pattern) {
  for (const ast::PatternPart& part : pattern) {
    if (part.element.start.labels.empty()) return &part.element.start;
    for (const auto& step : part.element.chain) {
      if (step.second.labels.empty()) return &step.second;
    }
  }
  return nullptr;
}

// Neo4j dialect: a node with labels, or with a label expression that admits
// some label (`:A|B`, `:A&!B`; not `:!A` or `:%`).
bool is_labelled(const ast::NodePattern& node) {
  if (!node.labels.empty()) return true;
  return node.label_expression && !admitted_names(*node.label_expression).empty();
}

bool has_labelled_node(const ast::PatternPart& part) {
  if (is_labelled(part.element.start)) return true;
  return std::any_of(part.element.chain.begin(), part.element.chain.end(),
                     [](const auto& step) { return is_labelled(step.second); });
}

}  // namespace

void SemanticValidator::check_cartesian_product(const ast::Pattern& parts) {
  if (parts.size() < 2) return;
  std::unordered_set<std::string_view> seen;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::vector<std::string_view> names = part_variables(parts[i]);
    if (i > 0 && std::none_of(names.begin(), names.end(),
                              [&](std::string_view n) { return seen.count(n) > 0; })) {
      push_warning(DiagnosticCode::CartesianProduct,
                   "MATCH pattern contains disconnected parts that will produce a Cartesian "
                   "product; add a relationship or shared variable to connect them",
                   byte_range(parts[i].span));
      return;
    }
    seen.insert(names.begin(), names.end());
  }
}

// Neo4j dialect: whether Neo4j would start some part of the pattern with a
// scan of every node. A part that has a labelled node starts from a label
// scan; a part with a node or relationship bound before the clause, or shared
// with a labelled part of the same MATCH, starts from what is bound.
bool SemanticValidator::scans_all_nodes(const ast::Match& match) const {
  std::unordered_set<std::string_view> anchored;
  if (bound_before_) anchored.insert(bound_before_->begin(), bound_before_->end());
  std::vector<const ast::PatternPart*> open;
  for (const ast::PatternPart& part : match.pattern) {
    if (!has_labelled_node(part)) {
      open.push_back(&part);
    } else {
      for (std::string_view name : part_variables(part)) anchored.insert(name);
    }
  }
  // A part joined to an anchored one is anchored in turn.
  bool changed = true;
  while (changed && !open.empty()) {
    changed = false;
    for (auto it = open.begin(); it != open.end();) {
      std::vector<std::string_view> names = part_variables(**it);
      if (std::any_of(names.begin(), names.end(),
                      [&](std::string_view n) { return anchored.count(n) > 0; })) {
        anchored.insert(names.begin(), names.end());
        it = open.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
  }
  return !open.empty();
}

void SemanticValidator::check_match_complexity(const ast::Match& match) {
  if (match.pattern.empty()) return;
  if (!match.where_clause) {
    const ast::NodePattern* unlabeled = first_unlabeled_node(match.pattern);
    const bool scan =
        dialect_ == parser::Dialect::Neo4j ? scans_all_nodes(match) : unlabeled != nullptr;
    if (scan) {
      push_warning(DiagnosticCode::UnlabeledFullScan,
                   "MATCH contains an unlabeled node with no WHERE clause; this will scan all "
                   "nodes in the graph",
                   unlabeled ? byte_range(unlabeled->span) : std::nullopt);
    }
  }
  for (const ast::PatternPart& part : match.pattern) {
    for (const auto& step : part.element.chain) {
      const ast::RelationshipPattern& rel = step.first;
      if (rel.range && !rel.range->max) {
        push_warning(DiagnosticCode::UnboundedVarLength,
                     "Variable-length relationship without an upper bound ([*] or [*n..]) may "
                     "cause unbounded traversal",
                     byte_range(rel.span));
      }
    }
  }
}

}  // namespace graphwarden::validator
