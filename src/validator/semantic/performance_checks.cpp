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

void SemanticValidator::check_match_complexity(const ast::Match& match) {
  if (match.pattern.empty()) return;
  if (!match.where_clause) {
    const ast::NodePattern* unlabeled = first_unlabeled_node(match.pattern);
    if (unlabeled) {
      push_warning(DiagnosticCode::UnlabeledFullScan,
                   "MATCH contains an unlabeled node with no WHERE clause; this will scan all "
                   "nodes in the graph",
                   byte_range(unlabeled->span));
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
