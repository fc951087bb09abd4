#include "parser/query_info.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "parser/depth_scan.h"
#include "parser/parse.h"
#include "util/large_stack.h"

namespace graphwarden::parser {

namespace {

// The walks recurse: the builder refuses trees deeper than ast::kMaxTreeDepth.

void collect_regular(const ast::RegularQuery& query, UsedNames& names) {
  collect_single_query(query.query, names);
  for (const ast::UnionPart& part : query.unions) collect_single_query(part.query, names);
}

void collect_map(const ast::ExprMap& map, UsedNames& names) {
  for (const auto& [key, value] : map.entries) {
    names.properties.insert(key);
    collect_expr(value, names);
  }
}

void collect_properties(const std::optional<ast::MapOrParam>& properties, UsedNames& names) {
  if (!properties) return;
  if (const auto* map = std::get_if<ast::ExprMap>(&*properties)) collect_map(*map, names);
}

// Every name in a label expression, negated ones included.
void collect_label_names(const ast::LabelExpr& labels, std::set<std::string>& out) {
  if (labels.op == ast::LabelOp::Name) out.insert(labels.name);
  for (const ast::LabelExpr& operand : labels.operands) collect_label_names(operand, out);
}

void collect_node(const ast::NodePattern& node, UsedNames& names) {
  names.labels.insert(node.labels.begin(), node.labels.end());
  if (node.label_expression) collect_label_names(*node.label_expression, names.labels);
  collect_properties(node.properties, names);
}

void collect_reading(const ast::ReadingClause& clause, UsedNames& names) {
  if (const auto* match = std::get_if<ast::Match>(&clause)) {
    collect_pattern(match->pattern, names);
    if (match->where_clause) collect_expr(*match->where_clause, names);
  } else if (const auto* call = std::get_if<ast::CallSubquery>(&clause)) {
    collect_regular(*call->query, names);
  }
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
    names.rel_types.insert(rel.rel_types.begin(), rel.rel_types.end());
    if (rel.type_expression) collect_label_names(*rel.type_expression, names.rel_types);
    collect_properties(rel.properties, names);
    collect_node(node, names);
  }
}

void collect_part(const ast::PatternPart& part, UsedNames& names) {
  collect_element(part.element, names);
}

std::vector<std::string> sorted(std::set<std::string>& set) {
  std::vector<std::string> out;
  out.reserve(set.size());
  while (!set.empty()) out.push_back(std::move(set.extract(set.begin()).value()));
  return out;
}

}  // namespace

void collect_single_query(const ast::SingleQuery& query, UsedNames& names) {
  if (const auto* single = std::get_if<ast::SinglePartQuery>(&query)) {
    collect_clauses(single->reading_clauses, single->updating_clauses, single->return_clause,
                    names);
    return;
  }
  const auto& multi = std::get<ast::MultiPartQuery>(query);
  for (const ast::QueryPart& part : multi.parts) {
    collect_clauses(part.reading_clauses, part.updating_clauses, std::nullopt, names);
    // A WITH is read like a RETURN and its WHERE like that of a MATCH.
    collect_items(part.with.items, names);
    if (part.with.where_clause) collect_expr(*part.with.where_clause, names);
  }
  collect_clauses(multi.reading_clauses, multi.updating_clauses, multi.return_clause, names);
}

void collect_pattern(const ast::Pattern& pattern, UsedNames& names) {
  for (const ast::PatternPart& part : pattern) collect_part(part, names);
}

void collect_updating(const ast::UpdatingClause& clause, UsedNames& names) {
  if (const auto* create = std::get_if<ast::Create>(&clause)) {
    collect_pattern(create->pattern, names);
  } else if (const auto* merge = std::get_if<ast::Merge>(&clause)) {
    collect_part(merge->part, names);
  }
}

void collect_expr(const ast::Expr& expr, UsedNames& names) {
  std::visit(
      [&names](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Property>) {
          names.properties.insert(node.key);
          collect_expr(*node.expr, names);
        } else if constexpr (std::is_same_v<T, ast::List>) {
          for (const ast::Expr& item : node.items) collect_expr(item, names);
        } else if constexpr (std::is_same_v<T, ast::Map>) {
          for (const auto& entry : node.map.entries) collect_expr(entry.second, names);
        } else if constexpr (std::is_same_v<T, ast::Index>) {
          collect_expr(*node.expr, names);
          collect_expr(*node.index, names);
        } else if constexpr (std::is_same_v<T, ast::Slice>) {
          collect_expr(*node.expr, names);
          if (node.start) collect_expr(**node.start, names);
          if (node.end) collect_expr(**node.end, names);
        } else if constexpr (ast::is_binary_v<T>) {
          collect_expr(*node.left, names);
          collect_expr(*node.right, names);
        } else if constexpr (ast::is_unary_v<T>) {
          collect_expr(*node.expr, names);
        } else if constexpr (std::is_same_v<T, ast::FunctionCall>) {
          for (const ast::Expr& arg : node.args) collect_expr(arg, names);
        } else if constexpr (std::is_same_v<T, ast::Case>) {
          if (node.subject) collect_expr(**node.subject, names);
          for (const auto& [when, then] : node.whens) {
            collect_expr(when, names);
            collect_expr(then, names);
          }
          if (node.else_expr) collect_expr(**node.else_expr, names);
        } else if constexpr (std::is_same_v<T, ast::ListComprehension>) {
          collect_expr(*node.list, names);
          if (node.predicate) collect_expr(**node.predicate, names);
          if (node.projection) collect_expr(**node.projection, names);
        } else if constexpr (ast::is_quantifier_v<T>) {
          collect_expr(*node.list, names);
          if (node.predicate) collect_expr(**node.predicate, names);
        } else if constexpr (std::is_same_v<T, ast::PatternComprehension>) {
          if (node.predicate) collect_expr(**node.predicate, names);
          collect_expr(*node.projection, names);
        } else if constexpr (std::is_same_v<T, ast::Exists>) {
          if (const auto* query = std::get_if<ast::RegularQuery>(&node.subquery->value)) {
            collect_regular(*query, names);
          }
        } else if constexpr (std::is_same_v<T, ast::CountSubquery> ||
                             std::is_same_v<T, ast::CollectSubquery>) {
          collect_regular(*node.query, names);
        } else if constexpr (std::is_same_v<T, ast::LabelPredicate>) {
          // Whether a predicate tests labels or a relationship type is not
          // known without the variable's binding; it is read as labels.
          collect_label_names(node.labels, names.labels);
          collect_expr(*node.expr, names);
        } else if constexpr (std::is_same_v<T, ast::MapProjection>) {
          for (const ast::MapProjectionItem& item : node.items) {
            if (item.kind == ast::MapProjectionItem::Kind::Property) {
              names.properties.insert(item.key);
            } else if (item.value) {
              collect_expr(**item.value, names);
            }
          }
        } else if constexpr (std::is_same_v<T, ast::TypePredicate>) {
          collect_expr(*node.expr, names);
        }
        // Literals, variables, parameters, count(*), reduce and shortestPath
        // name no property.
      },
      expr.value);
}

QueryInfo inspect_query(std::string_view text, Dialect dialect) {
  // Deeply nested texts are parsed and walked on a thread with a large stack.
  if (!util::on_large_stack() && needs_large_stack(text)) {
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
  for (const ast::CypherQuery& query : *statements) {
    if (const auto* regular = std::get_if<ast::RegularQuery>(&query)) collect_regular(*regular, names);
  }
  info.labels = sorted(names.labels);
  info.rel_types = sorted(names.rel_types);
  info.properties = sorted(names.properties);
  return info;
}

}  // namespace graphwarden::parser
