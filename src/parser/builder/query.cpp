// Building queries and clauses.
#include <type_traits>
#include <utility>

#include "parser/builder/builder.h"
#include "parser/builder/support.h"
#include "parser/limits.h"

namespace graphwarden::parser::builder {

namespace {

// The literals the grammar matched in `node` before `child`, as squeezed
// text: "RETURN DISTINCT" gives "RETURNDISTINCT".
std::string literals_before(NodeRef node, NodeRef child) {
  return squeeze(slice(node, node.start(), child.start()));
}

// Whether keyword `keyword` is the last literal before `child`: the grammar
// puts optional words (DISTINCT, ALL, MATCH of ON MATCH) right before it.
bool keyword_before(NodeRef node, std::optional<NodeRef> child, std::string_view keyword) {
  return child && ends_with(literals_before(node, *child), keyword);
}

std::vector<std::string> label_texts(NodeRef labels, Rule rule) {
  std::vector<std::string> out;
  for (NodeRef child : labels.children()) {
    if (child.rule() == rule) out.emplace_back(child.text());
  }
  return out;
}

}  // namespace

Builder::Builder() : stack_floor_(util::stack_floor(kBuildStackReserve)) {}

CypherError Builder::too_deep(NodeRef at) {
  if (!too_deep_) too_deep_ = at.start();
  return CypherError::parse(std::string(kCallLimitMessage));
}

// cypher: SOI ~ statement ~ ";"? ~ EOI
// (Neo4j dialect: a query_prefix may come before the statement.)
Result<ast::CypherQuery> Builder::build_query(NodeRef node) {
  auto statement = first_child(node);
  if (statement && statement->rule() == Rule::query_prefix) statement = nth_child(node, 1);
  if (!statement) return error("Empty query");
  if (statement->rule() != Rule::statement) {
    return error("Expected statement, got ", statement->rule());
  }
  return build_statement(*statement);
}

// cypher: SOI ~ query_prefix? ~ statement ~ (";" ~ query_prefix? ~ statement)* ~ ";"? ~ EOI
Result<std::vector<ast::CypherQuery>> Builder::build_statements(NodeRef node) {
  std::vector<ast::CypherQuery> statements;
  for (NodeRef child : node.children()) {
    if (child.rule() != Rule::statement) continue;
    statements.emplace_back();
    GW_ASSIGN_OR_RETURN(statements.back(), build_statement(child));
  }
  if (statements.empty()) return error("Empty query");
  return statements;
}

// statement: regular_query | standalone_call
Result<ast::CypherQuery> Builder::build_statement(NodeRef statement) {
  auto inner = first_child(statement);
  if (!inner) return error("Empty statement");
  switch (inner->rule()) {
    case Rule::standalone_call: {
      CallParts call;
      GW_ASSIGN_OR_RETURN(call, build_call_clause(*inner));
      return ast::CypherQuery(ast::StandaloneCall{std::move(call.procedure), std::move(call.args),
                                                  std::move(call.yield_items)});
    }
    case Rule::regular_query: {
      ast::RegularQuery query;
      GW_ASSIGN_OR_RETURN(query, build_regular_query(*inner));
      return ast::CypherQuery(std::move(query));
    }
    default: return error("Unknown statement type: ", inner->rule());
  }
}

// regular_query: single_query ~ union_clause*
// union_clause: ^"UNION" ~ ^"ALL"? ~ single_query
Result<ast::RegularQuery> Builder::build_regular_query(NodeRef node) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  auto first = first_child(node);
  if (!first) return error("Missing single_query");
  ast::RegularQuery query;
  GW_ASSIGN_OR_RETURN(query.query, build_single_query(*first));
  for (NodeRef child : node.children()) {
    if (child.rule() != Rule::union_clause) continue;
    auto single = first_child_of(child, Rule::single_query);
    bool all = keyword_before(child, single, "ALL");
    if (!single) return error("Missing union single_query");
    ast::UnionPart part;
    part.all = all;
    GW_ASSIGN_OR_RETURN(part.query, build_single_query(*single));
    query.unions.push_back(std::move(part));
  }
  return query;
}

// single_query: multi_part_query | single_part_query
Result<ast::SingleQuery> Builder::build_single_query(NodeRef node) {
  auto inner = first_child(node);
  if (!inner) return error("Empty single_query");
  // Both forms list their clauses in source order; in a multi_part_query each
  // WITH closes a part holding the clauses written since the previous one.
  auto build_clauses = [&](auto query) -> Result<ast::SingleQuery> {
    for (NodeRef child : inner->children()) {
      switch (child.rule()) {
        case Rule::reading_clause:
          query.reading_clauses.emplace_back();
          GW_ASSIGN_OR_RETURN(query.reading_clauses.back(), build_reading_clause(child));
          break;
        case Rule::updating_clause:
          query.updating_clauses.emplace_back();
          GW_ASSIGN_OR_RETURN(query.updating_clauses.back(), build_updating_clause(child));
          break;
        case Rule::with_clause:
          if constexpr (std::is_same_v<decltype(query), ast::MultiPartQuery>) {
            ast::QueryPart part;
            GW_ASSIGN_OR_RETURN(part.with, build_with_clause(child));
            part.reading_clauses = std::exchange(query.reading_clauses, {});
            part.updating_clauses = std::exchange(query.updating_clauses, {});
            query.parts.push_back(std::move(part));
          }
          break;
        case Rule::return_clause:
          GW_ASSIGN_OR_RETURN(query.return_clause, build_return_clause(child));
          break;
        default: break;
      }
    }
    return ast::SingleQuery(std::move(query));
  };
  if (inner->rule() == Rule::single_part_query) return build_clauses(ast::SinglePartQuery{});
  if (inner->rule() == Rule::multi_part_query) return build_clauses(ast::MultiPartQuery{});
  return error("Unknown single_query: ", inner->rule());
}

// with_clause: ^"WITH" ~ ^"DISTINCT"? ~ return_body ~ where_clause?
Result<ast::WithClause> Builder::build_with_clause(NodeRef node) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  ast::WithClause with;
  with.distinct = keyword_before(node, first_child_of(node, Rule::return_body), "DISTINCT");
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::return_body) {
      ReturnBody body;
      GW_ASSIGN_OR_RETURN(body, build_return_body(child));
      with.items = std::move(body.items);
      with.order_by = std::move(body.order_by);
      with.skip = std::move(body.skip);
      with.limit = std::move(body.limit);
    } else if (child.rule() == Rule::where_clause) {
      GW_ASSIGN_OR_RETURN(with.where_clause, build_where(child));
    }
  }
  return with;
}

// reading_clause: match_clause | unwind_clause | call_subquery | in_query_call
Result<ast::ReadingClause> Builder::build_reading_clause(NodeRef node) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  auto inner = first_child(node);
  if (!inner) return error("Empty reading_clause");
  switch (inner->rule()) {
    case Rule::match_clause: {
      // match_clause: ^"OPTIONAL"? ~ ^"MATCH" ~ pattern ~ where_clause?
      ast::Match match;
      match.optional = starts_with_nocase(inner->text(), "OPTIONAL");
      bool has_pattern = false;
      for (NodeRef child : inner->children()) {
        if (child.rule() == Rule::where_clause) {
          GW_ASSIGN_OR_RETURN(match.where_clause, build_where(child));
        } else if (child.rule() == Rule::pattern) {
          GW_ASSIGN_OR_RETURN(match.pattern, build_pattern(child));
          has_pattern = true;
        }
      }
      if (!has_pattern) return error("MATCH missing pattern");
      return ast::ReadingClause(std::move(match));
    }
    case Rule::unwind_clause: {
      // unwind_clause: ^"UNWIND" ~ expression ~ ^"AS" ~ variable
      auto expr = first_child(*inner);
      if (!expr) return error("UNWIND missing expr");
      ast::Unwind unwind;
      GW_ASSIGN_OR_RETURN(unwind.expr, build_expression(*expr));
      auto variable = nth_child(*inner, 1);
      if (!variable) return error("UNWIND missing variable");
      unwind.variable = std::string(variable->text());
      return ast::ReadingClause(std::move(unwind));
    }
    case Rule::call_subquery: return build_call_subquery(*inner);
    case Rule::in_query_call: {
      CallParts call;
      GW_ASSIGN_OR_RETURN(call, build_call_clause(*inner));
      return ast::ReadingClause(ast::InQueryCall{std::move(call.procedure), std::move(call.args),
                                                 std::move(call.yield_items),
                                                 std::move(call.where_clause)});
    }
    case Rule::load_csv_clause: return build_load_csv(*inner);
    default: return error("Unknown reading clause: ", inner->rule());
  }
}

// call_subquery: ^"CALL" ~ "{" ~ regular_query ~ "}"
// (Neo4j dialect: ^"CALL" ~ call_scope? ~ "{" ~ regular_query ~ "}" ~ in_transactions?
//  call_scope: "(" ~ ("*" | variable ~ ("," ~ variable)*)? ~ ")")
Result<ast::ReadingClause> Builder::build_call_subquery(NodeRef node) {
  auto query = first_child_of(node, Rule::regular_query);
  if (!query) return error("Empty CALL subquery");
  ast::CallSubquery call{ast::RegularQuery{}, std::nullopt, false, false};
  GW_ASSIGN_OR_RETURN(*call.query, build_regular_query(*query));
  if (auto scope = first_child_of(node, Rule::call_scope)) {
    call.imports.emplace();
    for (NodeRef child : scope->children()) {
      if (child.rule() == Rule::variable) call.imports->emplace_back(child.text());
    }
    call.import_all = squeeze(scope->text()) == "(*)";
  }
  call.in_transactions = first_child_of(node, Rule::in_transactions).has_value();
  return ast::ReadingClause(std::move(call));
}

// load_csv_clause: ^"LOAD" ~ ^"CSV" ~ (^"WITH" ~ ^"HEADERS")? ~ ^"FROM" ~ expression
//                  ~ ^"AS" ~ variable ~ (^"FIELDTERMINATOR" ~ string_literal)?
Result<ast::ReadingClause> Builder::build_load_csv(NodeRef node) {
  auto source = first_child_of(node, Rule::expression);
  auto variable = first_child_of(node, Rule::variable);
  if (!source || !variable) return error("LOAD CSV missing source or variable");
  ast::LoadCsv load{false, ast::Expr(), std::string(variable->text())};
  load.with_headers =
      squeeze(slice(node, node.start(), source->start())) == "LOADCSVWITHHEADERSFROM";
  GW_ASSIGN_OR_RETURN(load.source, build_expression(*source));
  return ast::ReadingClause(std::move(load));
}

// in_query_call, standalone_call:
//   ^"CALL" ~ explicit_procedure_invocation ~ (^"YIELD" ~ yield_items)?
// (Neo4j dialect: YIELD * and, in a query, YIELD ... WHERE expression)
// explicit_procedure_invocation:
//   procedure_name ~ "(" ~ (expression ~ ("," ~ expression)*)? ~ ")"
// yield_item: (procedure_result_field ~ ^"AS")? ~ variable
Result<CallParts> Builder::build_call_clause(NodeRef node) {
  CallParts call;
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::explicit_procedure_invocation) {
      for (NodeRef part : child.children()) {
        if (part.rule() == Rule::procedure_name) {
          call.procedure = std::string(part.text());
        } else if (part.rule() == Rule::expression) {
          call.args.emplace_back();
          GW_ASSIGN_OR_RETURN(call.args.back(), build_expression(part));
        }
      }
    } else if (child.rule() == Rule::yield_items) {
      for (NodeRef item : child.children()) {
        if (item.rule() != Rule::yield_item) continue;
        ast::YieldItem yield;
        for (NodeRef part : item.children()) {
          if (part.rule() == Rule::procedure_result_field) {
            yield.field = std::string(part.text());
          } else if (part.rule() == Rule::variable) {
            yield.variable = std::string(part.text());
          }
        }
        call.yield_items.push_back(std::move(yield));
      }
    } else if (child.rule() == Rule::procedure_name) {
      // Neo4j dialect: a procedure called without parentheses.
      call.procedure = std::string(child.text());
    } else if (child.rule() == Rule::where_clause) {
      GW_ASSIGN_OR_RETURN(call.where_clause, build_where(child));
    }
  }
  return call;
}

// updating_clause: create_clause | merge_clause | foreach_clause | set_clause
//   | remove_clause | delete_clause
Result<ast::UpdatingClause> Builder::build_updating_clause(NodeRef node) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  auto inner = first_child(node);
  if (!inner) return error("Empty updating_clause");
  switch (inner->rule()) {
    case Rule::create_clause: {
      // create_clause: ^"CREATE" ~ pattern
      auto pattern = first_child(*inner);
      if (!pattern) return error("CREATE missing pattern");
      ast::Create create;
      GW_ASSIGN_OR_RETURN(create.pattern, build_pattern(*pattern));
      return ast::UpdatingClause(std::move(create));
    }
    case Rule::merge_clause: {
      // merge_clause: ^"MERGE" ~ pattern_part ~ on_match_or_create*
      // on_match_or_create: ^"ON" ~ (^"MATCH" ~ set_clause | ^"CREATE" ~ set_clause)
      ast::Merge merge;
      bool has_part = false;
      for (NodeRef child : inner->children()) {
        if (child.rule() == Rule::pattern_part) {
          GW_ASSIGN_OR_RETURN(merge.part, build_pattern_part(child));
          has_part = true;
        } else if (child.rule() == Rule::on_match_or_create) {
          for (NodeRef set : child.children()) {
            if (set.rule() != Rule::set_clause) continue;
            std::vector<ast::SetItem> items;
            GW_ASSIGN_OR_RETURN(items, build_set_clause(set));
            (keyword_before(child, set, "MATCH") ? merge.on_match : merge.on_create)
                .push_back(std::move(items));
          }
        }
      }
      if (!has_part) return error("MERGE missing pattern_part");
      return ast::UpdatingClause(std::move(merge));
    }
    case Rule::set_clause: {
      ast::Set set;
      GW_ASSIGN_OR_RETURN(set.items, build_set_clause(*inner));
      return ast::UpdatingClause(std::move(set));
    }
    case Rule::remove_clause: {
      // remove_clause: ^"REMOVE" ~ remove_item ~ ("," ~ remove_item)*
      ast::Remove remove;
      for (NodeRef child : inner->children()) {
        if (child.rule() != Rule::remove_item) continue;
        remove.items.emplace_back();
        GW_ASSIGN_OR_RETURN(remove.items.back(), build_remove_item(child));
      }
      return ast::UpdatingClause(std::move(remove));
    }
    case Rule::delete_clause: {
      // delete_clause: ^"DETACH"? ~ ^"DELETE" ~ expression ~ ("," ~ expression)*
      ast::Delete del;
      del.detach = starts_with_nocase(inner->text(), "DETACH");
      for (NodeRef child : inner->children()) {
        if (child.rule() != Rule::expression) continue;
        del.exprs.emplace_back();
        GW_ASSIGN_OR_RETURN(del.exprs.back(), build_expression(child));
      }
      return ast::UpdatingClause(std::move(del));
    }
    case Rule::foreach_clause: {
      // foreach_clause: ^"FOREACH" ~ "(" ~ variable ~ ^"IN" ~ expression ~ "|"
      //   ~ updating_clause+ ~ ")"
      auto variable = first_child(*inner);
      if (!variable) return error("FOREACH missing variable");
      auto list = nth_child(*inner, 1);
      if (!list) return error("FOREACH missing list expression");
      ast::Foreach foreach;
      foreach
        .variable = std::string(variable->text());
      GW_ASSIGN_OR_RETURN(foreach.list, build_expression(*list));
      size_t index = 0;
      for (NodeRef child : inner->children()) {
        if (index++ < 2 || child.rule() != Rule::updating_clause) continue;
        foreach
          .body.emplace_back();
        GW_ASSIGN_OR_RETURN(foreach.body.back(), build_updating_clause(child));
      }
      if (foreach.body.empty()) return error("FOREACH body is empty");
      return ast::UpdatingClause(Box<ast::Foreach>(std::move(foreach)));
    }
    default: return error("Unknown updating clause: ", inner->rule());
  }
}

// set_clause: ^"SET" ~ set_item ~ ("," ~ set_item)*
// set_item: property_expression ~ "=" ~ expression
//   | variable ~ ("=" ~ expression | "+=" ~ expression | node_labels)
Result<std::vector<ast::SetItem>> Builder::build_set_clause(NodeRef node) {
  std::vector<ast::SetItem> items;
  for (NodeRef item : node.children()) {
    if (item.rule() != Rule::set_item) continue;
    auto first = nth_child(item, 0);
    auto second = nth_child(item, 1);
    if (!first || !second) return error("Invalid SET item");
    if (first->rule() == Rule::property_expression) {
      ast::SetProperty set;
      GW_ASSIGN_OR_RETURN(set.property, build_property_expression(*first));
      GW_ASSIGN_OR_RETURN(set.value, build_expression(*second));
      items.emplace_back(std::move(set));
    } else if (first->rule() == Rule::variable) {
      std::string variable(first->text());
      if (second->rule() == Rule::node_labels) {
        items.emplace_back(ast::SetLabels{std::move(variable),
                                          label_texts(*second, Rule::label_name),
                                          colon_name_spans(*second, Rule::label_name)});
        continue;
      }
      ast::Expr value;
      GW_ASSIGN_OR_RETURN(value, build_expression(*second));
      if (squeeze(slice(item, first->end(), second->start())) == "+=") {
        items.emplace_back(ast::SetMergeProperties{std::move(variable), std::move(value)});
      } else {
        items.emplace_back(ast::SetAllProperties{std::move(variable), std::move(value)});
      }
    } else {
      return error("Unknown SET item");
    }
  }
  return items;
}

// remove_item: variable ~ node_labels | property_expression
Result<ast::RemoveItem> Builder::build_remove_item(NodeRef node) {
  auto first = first_child(node);
  if (!first) return error("Empty remove_item");
  if (first->rule() == Rule::property_expression) {
    ast::PropertyExpr property;
    GW_ASSIGN_OR_RETURN(property, build_property_expression(*first));
    return ast::RemoveItem(std::move(property));
  }
  if (first->rule() == Rule::variable) {
    ast::RemoveLabels remove;
    remove.variable = std::string(first->text());
    if (auto labels = nth_child(node, 1)) {
      remove.labels = label_texts(*labels, Rule::label_name);
      remove.label_spans = colon_name_spans(*labels, Rule::label_name);
    }
    return ast::RemoveItem(std::move(remove));
  }
  return error("Unknown REMOVE item");
}

// return_clause: ^"RETURN" ~ ^"DISTINCT"? ~ return_body
Result<ast::ReturnClause> Builder::build_return_clause(NodeRef node) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  ast::ReturnClause clause;
  clause.span = span_of(node);
  clause.distinct = keyword_before(node, first_child_of(node, Rule::return_body), "DISTINCT");
  clause.items = ast::ReturnAll{};
  for (NodeRef child : node.children()) {
    if (child.rule() != Rule::return_body) continue;
    ReturnBody body;
    GW_ASSIGN_OR_RETURN(body, build_return_body(child));
    clause.items = ast::ReturnItemList{std::move(body.items)};
    clause.order_by = std::move(body.order_by);
    clause.skip = std::move(body.skip);
    clause.limit = std::move(body.limit);
  }
  return clause;
}

namespace {

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// return_body: return_items ~ order_clause? ~ skip_clause? ~ limit_clause?
// return_items: "*" | return_item ~ ("," ~ return_item)*
// return_item: expression ~ (^"AS" ~ variable)?
Result<ReturnBody> Builder::build_return_body(NodeRef node) {
  ReturnBody body;
  for (NodeRef child : node.children()) {
    switch (child.rule()) {
      case Rule::return_items: {
        body.items.clear();
        if (trim_blanks(child.text()) == "*") break;
        body.items.reserve(child.child_count());
        for (NodeRef item_node : child.children()) {
          if (item_node.rule() != Rule::return_item) continue;
          auto expr = first_child(item_node);
          if (!expr) return error("Return item missing expr");
          ast::ReturnItem item;
          item.span = span_of(item_node);
          GW_ASSIGN_OR_RETURN(item.expr, build_expression(*expr));
          bool first = true;
          for (NodeRef part : item_node.children()) {
            if (!first && part.rule() == Rule::variable) {
              item.alias = std::string(part.text());
              break;
            }
            first = false;
          }
          body.items.push_back(std::move(item));
        }
        break;
      }
      case Rule::order_clause: {
        // order_clause: ^"ORDER" ~ ^"BY" ~ sort_item ~ ("," ~ sort_item)*
        std::vector<ast::SortItem> order;
        for (NodeRef sort : child.children()) {
          if (sort.rule() != Rule::sort_item) continue;
          order.emplace_back();
          GW_ASSIGN_OR_RETURN(order.back(), build_sort_item(sort));
        }
        body.order_by = std::move(order);
        break;
      }
      case Rule::skip_clause: {
        auto expr = first_child(child);
        if (!expr) return error("SKIP missing expr");
        GW_ASSIGN_OR_RETURN(body.skip, build_expression(*expr));
        break;
      }
      case Rule::limit_clause: {
        auto expr = first_child(child);
        if (!expr) return error("LIMIT missing expr");
        GW_ASSIGN_OR_RETURN(body.limit, build_expression(*expr));
        break;
      }
      default: break;
    }
  }
  return body;
}

// sort_item: expression ~ (^"ASCENDING" | ^"ASC" | ^"DESCENDING" | ^"DESC")?
Result<ast::SortItem> Builder::build_sort_item(NodeRef node) {
  auto expr = first_child(node);
  if (!expr) return error("Sort item missing expr");
  ast::SortItem item;
  GW_ASSIGN_OR_RETURN(item.expr, build_expression(*expr));
  item.descending = starts_with(squeeze(slice(node, expr->end(), node.end())), "DESC");
  return item;
}

}  // namespace graphwarden::parser::builder
