#include "parser/query_info.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "parser/depth_scan.h"
#include "parser/parse.h"
#include "util/large_stack.h"
#include "util/overloaded.h"

namespace graphwarden::parser {

namespace {

using Kind = UsedNames::Kind;

// The walks recurse: the builder refuses trees deeper than ast::kMaxTreeDepth.

void collect_regular(const ast::RegularQuery& query, UsedNames& names) {
  collect_single_query(query.query, names);
  for (const ast::UnionPart& part : query.unions) collect_single_query(part.query, names);
}

void collect_map(const ast::ExprMap& map, UsedNames& names) {
  for (const auto& [key, value] : map.entries) {
    names.add(Kind::Property, key);
    collect_expr(value, names);
  }
}

void collect_properties(const std::optional<ast::MapOrParam>& properties, UsedNames& names) {
  if (!properties) return;
  if (const auto* map = std::get_if<ast::ExprMap>(&*properties)) collect_map(*map, names);
}

// Every name in a label expression, negated ones included.
void collect_label_names(const ast::LabelExpr& labels, Kind kind, UsedNames& names) {
  if (labels.op == ast::LabelOp::Name) names.add(kind, labels.name);
  for (const ast::LabelExpr& operand : labels.operands) collect_label_names(operand, kind, names);
}

void collect_node(const ast::NodePattern& node, UsedNames& names) {
  for (const auto& label : node.labels) names.add(Kind::Label, label);
  if (node.label_expression) collect_label_names(*node.label_expression, Kind::Label, names);
  collect_properties(node.properties, names);
}

void collect_reading(const ast::ReadingClause& clause, UsedNames& names) {
  std::visit(Overloaded{[&](const ast::Match& match) {
                          collect_pattern(match.pattern, names);
                          if (match.where_clause) collect_expr(*match.where_clause, names);
                        },
                        [&](const ast::CallSubquery& call) { collect_regular(*call.query, names); },
                        // UNWIND, CALL of a procedure and LOAD CSV name no
                        // label, type or property.
                        [](const auto&) {}},
             clause);
}

void collect_items(const std::vector<ast::ReturnItem>& items, UsedNames& names) {
  for (const ast::ReturnItem& item : items) collect_expr(item.expr, names);
}

void collect_clauses(const std::vector<ast::ReadingClause>& reading,
                     const std::vector<ast::UpdatingClause>& updating,
                     const std::optional<ast::ReturnClause>& return_clause, UsedNames& names) {
  for (const ast::ReadingClause& clause : reading) collect_reading(clause, names);
  for (const ast::UpdatingClause& clause : updating) collect_updating(clause, names);
  if (return_clause) {
    if (const auto* items = std::get_if<ast::ReturnItemList>(&return_clause->items)) {
      collect_items(items->items, names);
    }
  }
}

void collect_element(const ast::PatternElement& element, UsedNames& names) {
  collect_node(element.start, names);
  for (const auto& [rel, node] : element.chain) {
    if (rel.quantified_path) {
      const ast::QuantifiedPath& path = **rel.quantified_path;
      collect_element(path.element, names);
      if (path.where_clause) collect_expr(*path.where_clause, names);
    }
    for (const auto& type : rel.rel_types) names.add(Kind::RelType, type);
    if (rel.type_expression) collect_label_names(*rel.type_expression, Kind::RelType, names);
    collect_properties(rel.properties, names);
    collect_node(node, names);
  }
}

void collect_part(const ast::PatternPart& part, UsedNames& names) {
  collect_element(part.element, names);
}

// The names of one kind from the sorted, distinct `found`, in byte order.
std::vector<std::string> names_of(const std::vector<std::pair<Kind, std::string_view>>& found,
                                  Kind kind) {
  const auto of_kind = std::equal_range(
      found.begin(), found.end(), kind,
      Overloaded{[](const std::pair<Kind, std::string_view>& e, Kind k) { return e.first < k; },
                 [](Kind k, const std::pair<Kind, std::string_view>& e) { return k < e.first; }});
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(of_kind.second - of_kind.first));
  for (auto it = of_kind.first; it != of_kind.second; ++it) out.emplace_back(it->second);
  return out;
}

}  // namespace

void collect_single_query(const ast::SingleQuery& query, UsedNames& names) {
  std::visit(Overloaded{[&](const ast::SinglePartQuery& single) {
                          collect_clauses(single.reading_clauses, single.updating_clauses,
                                          single.return_clause, names);
                        },
                        [&](const ast::MultiPartQuery& multi) {
                          for (const ast::QueryPart& part : multi.parts) {
                            collect_clauses(part.reading_clauses, part.updating_clauses,
                                            std::nullopt, names);
                            // A WITH is read like a RETURN and its WHERE like that of a MATCH.
                            collect_items(part.with.items, names);
                            if (part.with.where_clause)
                              collect_expr(*part.with.where_clause, names);
                          }
                          collect_clauses(multi.reading_clauses, multi.updating_clauses,
                                          multi.return_clause, names);
                        }},
             query);
}

void collect_pattern(const ast::Pattern& pattern, UsedNames& names) {
  for (const ast::PatternPart& part : pattern) collect_part(part, names);
}

void collect_updating(const ast::UpdatingClause& clause, UsedNames& names) {
  std::visit(Overloaded{[&](const ast::Create& create) { collect_pattern(create.pattern, names); },
                        [&](const ast::Merge& merge) { collect_part(merge.part, names); },
                        // Names in SET, REMOVE, DELETE and FOREACH are not collected.
                        [](const auto&) {}},
             clause);
}

void collect_expr(const ast::Expr& expr, UsedNames& names) {
  const auto walk = [&names](const ast::Expr& e) { collect_expr(e, names); };
  const auto walk_opt = [&names](const ast::OptExprBox& e) {
    if (e) collect_expr(**e, names);
  };
  std::visit(
      Overloaded{[&](const ast::Property& node) {
                   names.add(Kind::Property, node.key);
                   walk(*node.expr);
                 },
                 [&](const ast::List& node) {
                   for (const ast::Expr& item : node.items) walk(item);
                 },
                 [&](const ast::Map& node) {
                   for (const auto& entry : node.map.entries) walk(entry.second);
                 },
                 [&](const ast::Index& node) {
                   walk(*node.expr);
                   walk(*node.index);
                 },
                 [&](const ast::Slice& node) {
                   walk(*node.expr);
                   walk_opt(node.start);
                   walk_opt(node.end);
                 },
                 [&](const ast::FunctionCall& node) {
                   for (const ast::Expr& arg : node.args) walk(arg);
                 },
                 [&](const ast::Case& node) {
                   walk_opt(node.subject);
                   for (const auto& [when, then] : node.whens) {
                     walk(when);
                     walk(then);
                   }
                   walk_opt(node.else_expr);
                 },
                 [&](const ast::ListComprehension& node) {
                   walk(*node.list);
                   walk_opt(node.predicate);
                   walk_opt(node.projection);
                 },
                 [&](const ast::PatternComprehension& node) {
                   walk_opt(node.predicate);
                   walk(*node.projection);
                 },
                 [&](const ast::Exists& node) {
                   if (const auto* query = std::get_if<ast::RegularQuery>(&node.subquery->value)) {
                     collect_regular(*query, names);
                   }
                 },
                 [&](const ast::CountSubquery& node) { collect_regular(*node.query, names); },
                 [&](const ast::CollectSubquery& node) { collect_regular(*node.query, names); },
                 [&](const ast::LabelPredicate& node) {
                   // Whether a predicate tests labels or a relationship type is not
                   // known without the variable's binding; it is read as labels.
                   collect_label_names(node.labels, Kind::Label, names);
                   walk(*node.expr);
                 },
                 [&](const ast::MapProjection& node) {
                   for (const ast::MapProjectionItem& item : node.items) {
                     if (item.kind == ast::MapProjectionItem::Kind::Property) {
                       names.add(Kind::Property, item.key);
                     } else if (item.value) {
                       walk(**item.value);
                     }
                   }
                 },
                 [&](const ast::TypePredicate& node) { walk(*node.expr); },
                 [&](const auto& node) {
                   using T = std::decay_t<decltype(node)>;
                   if constexpr (ast::is_binary_v<T>) {
                     walk(*node.left);
                     walk(*node.right);
                   } else if constexpr (ast::is_unary_v<T>) {
                     walk(*node.expr);
                   } else if constexpr (ast::is_quantifier_v<T>) {
                     walk(*node.list);
                     walk_opt(node.predicate);
                   }
                   // Literals, variables, parameters, count(*), reduce, shortestPath
                   // and pattern predicates name no property.
                 }},
      expr.value);
}

QueryInfo inspect_query(std::string_view text, Dialect dialect) {
  // Deeply nested texts are parsed and walked on a thread with a large stack.
  const StackScan scan(text);
  if (scan.move_to_large_stack()) {
    return util::run_on_large_stack([text, dialect] { return inspect_query(text, dialect); });
  }
  QueryInfo info;
  Result<std::vector<ast::CypherQuery>> statements = parse_statements(text, dialect);
  if (!statements) {
    info.errors.push_back(statements.error().to_string());
    return info;
  }
  info.is_valid = true;
  UsedNames names;
  names.found.reserve(32);
  for (const ast::CypherQuery& query : *statements) {
    if (const auto* regular = std::get_if<ast::RegularQuery>(&query))
      collect_regular(*regular, names);
  }
  // Byte order within each kind, as the lists are given.
  std::sort(names.found.begin(), names.found.end());
  names.found.erase(std::unique(names.found.begin(), names.found.end()), names.found.end());
  info.labels = names_of(names.found, Kind::Label);
  info.rel_types = names_of(names.found, Kind::RelType);
  info.properties = names_of(names.found, Kind::Property);
  return info;
}

}  // namespace graphwarden::parser
