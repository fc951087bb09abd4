// The names a query uses, read from its syntax trees: the collector that
// inspect_query once used, kept as the reference that the collector over the
// parse tree is held against (the same names for every text).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "parser/ast.h"
#include "parser/parse.h"
#include "parser/query_info.h"
#include "util/overloaded.h"
#include "util/result.h"

namespace graphwarden::testing::tree_names {

namespace ast = parser::ast;

// The names found so far, as met, repeats included.
struct UsedNames {
  // The declared order matters: found pairs sort by kind first, so labels come before relationship
  // types and those before properties, and names_of searches by the same order.
  enum class Kind : uint8_t { Label, RelType, Property };
  // The views own nothing. What they point into must stay alive until names_of has copied the
  // names into strings, which is why inspect_query holds its statements to the end.
  std::vector<std::pair<Kind, std::string_view>> found;
  void add(Kind kind, std::string_view name) { found.emplace_back(kind, name); }
};

using Kind = UsedNames::Kind;

// Declared ahead because the walk is mutually recursive: a query holds patterns, a pattern holds
// expressions in its property maps, and an expression such as COUNT { ... } holds a whole query
// again.
inline void collect_single_query(const ast::SingleQuery& query, UsedNames& names);
inline void collect_pattern(const ast::Pattern& pattern, UsedNames& names);
inline void collect_updating(const ast::UpdatingClause& clause, UsedNames& names);
inline void collect_expr(const ast::Expr& expr, UsedNames& names);

// The first query is stored apart from the UNION branches, so both have to be visited. All of them
// add to the same list, and UNION and UNION ALL are treated alike.
inline void collect_regular(const ast::RegularQuery& query, UsedNames& names) {
  collect_single_query(query.query, names);
  for (const ast::UnionPart& part : query.unions) collect_single_query(part.query, names);
}

// Used for the map of a node or relationship pattern, where a key is a property name. For {a: n.b}
// it adds a, then b through the walk of the value.
inline void collect_map(const ast::ExprMap& map, UsedNames& names) {
  for (const auto& [key, value] : map.entries) {
    names.add(Kind::Property, key);
    collect_expr(value, names);
  }
}

// No properties at all, or a parameter in place of the map, adds nothing: (n {name: $p}) gives
// name, (n $props) gives no name.
inline void collect_properties(const std::optional<ast::MapOrParam>& properties, UsedNames& names) {
  if (!properties) return;
  if (const auto* map = std::get_if<ast::ExprMap>(&*properties)) collect_map(*map, names);
}

// Every name in a label expression, negated ones included.
inline void collect_label_names(const ast::LabelExpr& labels, Kind kind, UsedNames& names) {
  // Just the Name leaves carry text; a node for an operator contributes through its operands. A
  // label test on A and not B therefore yields both A and B, each under the kind the caller passed
  // down.
  if (labels.op == ast::LabelOp::Name) names.add(kind, labels.name);
  for (const ast::LabelExpr& operand : labels.operands) collect_label_names(operand, kind, names);
}

// Plain labels and a label expression are held in separate members, and neither check rules out
// the other. Both go in as labels, followed by the names in the property map.
inline void collect_node(const ast::NodePattern& node, UsedNames& names) {
  for (const auto& label : node.labels) names.add(Kind::Label, label);
  if (node.label_expression) collect_label_names(*node.label_expression, Kind::Label, names);
  collect_properties(node.properties, names);
}

// A clause type without a lambda of its own still compiles and lands in the generic one, which
// collects nothing. A new clause that can name labels or properties therefore needs its own case
// here.
inline void collect_reading(const ast::ReadingClause& clause, UsedNames& names) {
  std::visit(Overloaded{[&](const ast::Match& match) {
                          // The pattern gives labels, types and map keys; the WHERE can add more
                          // through expressions, as in MATCH (n:A) WHERE n.x > 1, which yields A
                          // and x.
                          collect_pattern(match.pattern, names);
                          if (match.where_clause) collect_expr(*match.where_clause, names);
                        },
                        [&](const ast::CallSubquery& call) { collect_regular(*call.query, names); },
                        // UNWIND, CALL of a procedure and LOAD CSV name no
                        // label, type or property.
                        [](const auto&) {}},
             clause);
}

// Aliases are not names of the graph: n.x AS y gives x and leaves y out.
inline void collect_items(const ast::Vec<ast::ReturnItem>& items, UsedNames& names) {
  for (const ast::ReturnItem& item : items) collect_expr(item.expr, names);
}

// Shared by a query without WITH, by each part that ends in a WITH and by the clauses after the
// last WITH. The order of the visits does not affect the result, since inspect_query sorts what
// was found.
inline void collect_clauses(const ast::Vec<ast::ReadingClause>& reading,
                            const ast::Vec<ast::UpdatingClause>& updating,
                            const std::optional<ast::ReturnClause>& return_clause,
                            UsedNames& names) {
  for (const ast::ReadingClause& clause : reading) collect_reading(clause, names);
  for (const ast::UpdatingClause& clause : updating) collect_updating(clause, names);
  if (return_clause) {
    // The alternative that holds an item list is the one walked, and nothing else of the RETURN
    // clause is read here.
    if (const auto* items = std::get_if<ast::ReturnItemList>(&return_clause->items)) {
      collect_items(items->items, names);
    }
  }
}

// A path is a start node followed by pairs of a relationship and the node it leads to, so
// (a)-[r]->(b)-[s]->(c) is a start and a chain of two.
inline void collect_element(const ast::PatternElement& element, UsedNames& names) {
  collect_node(element.start, names);
  for (const auto& [rel, node] : element.chain) {
    if (rel.quantified_path) {
      // The first star opens the optional, the second the box inside it. A quantified path brings
      // a whole element of its own, hence the recursion, and its WHERE is read apart from that of
      // the MATCH.
      const ast::QuantifiedPath& path = **rel.quantified_path;
      collect_element(path.element, names);
      if (path.where_clause) collect_expr(*path.where_clause, names);
    }
    // As with node labels, types written as a plain list and those in a type expression sit in
    // different members; both are recorded as relationship types.
    for (const auto& type : rel.rel_types) names.add(Kind::RelType, type);
    if (rel.type_expression) collect_label_names(*rel.type_expression, Kind::RelType, names);
    collect_properties(rel.properties, names);
    collect_node(node, names);
  }
}

// A path variable, as p in p = (a)-->(b), is no label, type or property, so the element is all
// that is read.
inline void collect_part(const ast::PatternPart& part, UsedNames& names) {
  collect_element(part.element, names);
}

// The names of one kind from the sorted, distinct `found`, in byte order.
inline std::vector<std::string> names_of(
    const std::vector<std::pair<Kind, std::string_view>>& found, Kind kind) {
  // Needs `found` sorted by kind, as inspect_query leaves it. The comparison takes a pair and a
  // bare kind, and equal_range calls it with the arguments in either order, hence two lambdas.
  // With labels A and B and type R, asking for RelType gives the range from index 2 to 3; a kind
  // that never occurred gives an empty range.
  const auto of_kind = std::equal_range(
      found.begin(), found.end(), kind,
      Overloaded{[](const std::pair<Kind, std::string_view>& e, Kind k) { return e.first < k; },
                 [](Kind k, const std::pair<Kind, std::string_view>& e) { return k < e.first; }});
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(of_kind.second - of_kind.first));
  // Each view becomes a string of its own here, so the returned names no longer depend on the
  // syntax trees.
  for (auto it = of_kind.first; it != of_kind.second; ++it) out.emplace_back(it->second);
  return out;
}

inline void collect_single_query(const ast::SingleQuery& query, UsedNames& names) {
  std::visit(Overloaded{[&](const ast::SinglePartQuery& single) {
                          collect_clauses(single.reading_clauses, single.updating_clauses,
                                          single.return_clause, names);
                        },
                        [&](const ast::MultiPartQuery& multi) {
                          // Each part is the clauses up to and including one WITH. It has no
                          // RETURN, so std::nullopt is passed and the WITH is read separately
                          // below.
                          for (const ast::QueryPart& part : multi.parts) {
                            collect_clauses(part.reading_clauses, part.updating_clauses,
                                            std::nullopt, names);
                            // A WITH is read like a RETURN and its WHERE like that of a MATCH.
                            collect_items(part.with.items, names);
                            if (part.with.where_clause)
                              collect_expr(*part.with.where_clause, names);
                          }
                          // The clauses after the last WITH belong to no part and are stored on
                          // the query itself; without this call their names would be lost.
                          collect_clauses(multi.reading_clauses, multi.updating_clauses,
                                          multi.return_clause, names);
                        }},
             query);
}

inline void collect_pattern(const ast::Pattern& pattern, UsedNames& names) {
  for (const ast::PatternPart& part : pattern) collect_part(part, names);
}

inline void collect_updating(const ast::UpdatingClause& clause, UsedNames& names) {
  // MERGE contributes its pattern part alone: MERGE (n:A {k: 1}) ON CREATE SET n.b = 2 gives A and
  // k, but not b.
  std::visit(Overloaded{[&](const ast::Create& create) { collect_pattern(create.pattern, names); },
                        [&](const ast::Merge& merge) { collect_part(merge.part, names); },
                        // Names in SET, REMOVE, DELETE and FOREACH are not collected.
                        [](const auto&) {}},
             clause);
}

// Recurses once per level of the expression, so the stack needed grows with the depth of the tree.
inline void collect_expr(const ast::Expr& expr, UsedNames& names) {
  const auto walk = [&names](const ast::Expr& e) { collect_expr(e, names); };
  // For operands that may be absent, such as the bounds of a slice or the ELSE of a CASE; an empty
  // one is skipped.
  const auto walk_opt = [&names](const ast::OptExprBox& e) {
    if (e) collect_expr(**e, names);
  };
  std::visit(
      Overloaded{[&](const ast::Property& node) {
                   // A chain nests with the last key outermost, so n.a.b adds b here and then a
                   // while walking the inner expression.
                   names.add(Kind::Property, node.key);
                   walk(*node.expr);
                 },
                 [&](const ast::List& node) {
                   for (const ast::Expr& item : node.items) walk(item);
                 },
                 [&](const ast::Map& node) {
                   // The keys of a map written as a value are not property names, unlike those in
                   // collect_map: {a: n.b} gives b alone.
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
                   // The predicate and the projection are walked, not the pattern itself:
                   // [(a:X)-->(b) | b.name] gives name and no X.
                   walk_opt(node.predicate);
                   walk(*node.projection);
                 },
                 [&](const ast::Exists& node) {
                   // The subquery holds one of several forms. Just the form with a full query is
                   // walked; an EXISTS around a bare pattern adds no name.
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
                   // An item of kind Property names its key directly. Another item counts through
                   // its value, if it has one, and its key is left out: n {.name, age: n.x} gives
                   // name and x.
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
                   // Overload resolution prefers the lambdas above for their exact types, so this
                   // branch sees the remaining ones and sorts them by trait. A new operator type
                   // is walked once its trait covers it; otherwise it falls through silently.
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

// What inspect_query gives, found by building the trees and walking them.
inline parser::QueryInfo inspect_query(std::string_view text, parser::Dialect dialect) {
  parser::QueryInfo info;
  Result<std::vector<ast::CypherQuery>> statements = parser::parse_statements(text, dialect);
  // One bad statement fails the whole text: the error is recorded and no names are gathered, even
  // from statements that would parse alone.
  if (!statements) {
    info.errors.push_back(statements.error().to_string());
    return info;
  }
  info.is_valid = true;
  UsedNames names;
  for (const ast::CypherQuery& query : *statements) {
    // A statement of another form leaves the text valid but contributes no names.
    if (const auto* regular = std::get_if<ast::RegularQuery>(&query))
      collect_regular(*regular, names);
  }
  // Pairs compare by kind and then by the bytes of the name. That groups the kinds for names_of
  // and puts equal pairs side by side, which std::unique needs because it drops adjacent repeats
  // only.
  std::sort(names.found.begin(), names.found.end());
  names.found.erase(std::unique(names.found.begin(), names.found.end()), names.found.end());
  info.labels = names_of(names.found, Kind::Label);
  info.rel_types = names_of(names.found, Kind::RelType);
  info.properties = names_of(names.found, Kind::Property);
  return info;
}

}  // namespace graphwarden::testing::tree_names
