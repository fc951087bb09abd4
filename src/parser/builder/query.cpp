// Building queries and clauses.
#include <type_traits>
#include <utility>

#include "parser/builder/builder.h"
#include "parser/builder/support.h"
#include "parser/limits.h"

namespace graphwarden::parser::builder {

namespace {

// Whether keyword `keyword` is the last literal the grammar matched in
// `node` before `child` (blanks and comments aside): the grammar puts
// optional words (DISTINCT, ALL, MATCH of ON MATCH) right before it.
bool keyword_before(NodeRef node, std::optional<NodeRef> child, std::string_view keyword) {
  // An absent `child` gives false instead of an error, so callers may test the keyword before they
  // check that the child exists. For "UNION ALL RETURN 1" the slice ends where RETURN starts,
  // squeezes to "UNIONALL", and so ends with "ALL".
  return child && squeezed_ends_with(slice(node, node.start(), child->start()), keyword);
}

}  // namespace

// The floor is worked out once, before any build method can run on this object.
Builder::Builder() : stack_floor_(util::stack_floor(kBuildStackReserve)) {}

// Once an offset is held, later calls leave it alone, so while the error travels up the recorded
// position stays that of the node that hit the limit first.
CypherError Builder::too_deep(NodeRef at) {
  if (!too_deep_) too_deep_ = at.start();
  return CypherError::parse(std::string(kCallLimitMessage));
}

// cypher: SOI ~ statement ~ ";"? ~ EOI
// (Neo4j dialect: a query_prefix may come before the statement.)
Result<ast::CypherQuery> Builder::build_query(NodeRef node) {
  // With a prefix present, the statement is the child right after it. A prefix with nothing behind
  // it leaves `statement` absent and ends in the same error as an empty query.
  auto statement = first_child(node);
  if (statement && statement->rule() == Rule::query_prefix) statement = nth_child(node, 1);
  if (!statement) return error("Empty query");
  if (statement->rule() != Rule::statement) {
    return error("Expected statement, got ", statement->rule());
  }
  ast::CypherQuery out;
  GW_RETURN_IF_ERROR(build_statement(*statement, out));
  return out;
}

// cypher: SOI ~ query_prefix? ~ statement ~ (";" ~ query_prefix? ~ statement)* ~ ";"? ~ EOI
Result<std::vector<ast::CypherQuery>> Builder::build_statements(NodeRef node) {
  // Statements are built straight into the vector's new last element. The first failure returns
  // its error and drops the statements already built, so a caller gets the complete list or none
  // of it.
  std::vector<ast::CypherQuery> statements;
  for (NodeRef child : node.children()) {
    // Prefixes and other non-statement children are passed over here. Input made only of those
    // leaves the vector empty, which is reported after the loop.
    if (child.rule() != Rule::statement) continue;
    GW_RETURN_IF_ERROR(build_statement(child, statements.emplace_back()));
  }
  if (statements.empty()) return error("Empty query");
  return statements;
}

// statement: regular_query | standalone_call
Status Builder::build_statement(NodeRef statement, ast::CypherQuery& out) {
  auto inner = first_child(statement);
  if (!inner) return error("Empty statement");
  // The alternative of `out` is chosen by the rule of the statement's only meaningful child, and
  // any other rule is an error rather than an empty query.
  switch (inner->rule()) {
    case Rule::standalone_call: {
      // CallParts is a neutral holder that build_call_clause fills for both kinds of call. Here
      // the procedure, arguments and yield items are moved out of it; the WHERE belongs to the
      // in-query form only.
      CallParts call;
      GW_RETURN_IF_ERROR(build_call_clause(*inner, call));
      out.emplace<ast::StandaloneCall>(ast::StandaloneCall{
          std::move(call.procedure), std::move(call.args), std::move(call.yield_items)});
      return {};
    }
    case Rule::regular_query: return build_regular_query(*inner, out.emplace<ast::RegularQuery>());
    default: return error("Unknown statement type: ", inner->rule());
  }
}

// regular_query: single_query ~ union_clause*
// union_clause: ^"UNION" ~ ^"ALL"? ~ single_query
Result<ast::RegularQuery> Builder::build_regular_query(NodeRef node) {
  // The value-returning form fills a local through the overload that writes in place, so both
  // share one set of rules. On failure the half-filled query is dropped.
  ast::RegularQuery out;
  GW_RETURN_IF_ERROR(build_regular_query(node, out));
  return out;
}

Status Builder::build_regular_query(NodeRef node, ast::RegularQuery& out) {
  // Regular queries recurse: a CALL subquery comes back here by way of single_query and
  // reading_clause. The guard is tested before any child is read, so deep nesting ends in an error
  // instead of going on.
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  // The first single_query goes to `out.query` and each UNION adds one entry to `out.unions`.
  // "RETURN 1 UNION ALL RETURN 2 UNION RETURN 3" gives RETURN 1 as the query, then RETURN 2 with
  // `all` true and RETURN 3 with `all` false.
  auto first = first_child(node);
  if (!first) return error("Missing single_query");
  GW_RETURN_IF_ERROR(build_single_query(*first, out.query));
  for (NodeRef child : node.children()) {
    if (child.rule() != Rule::union_clause) continue;
    auto single = first_child_of(child, Rule::single_query);
    bool all = keyword_before(child, single, "ALL");
    if (!single) return error("Missing union single_query");
    // `part` refers into the vector, which stays valid because nothing is added to `out.unions`
    // until the next turn of the loop.
    ast::UnionPart& part = out.unions.emplace_back();
    part.all = all;
    GW_RETURN_IF_ERROR(build_single_query(*single, part.query));
  }
  return {};
}

// single_query: multi_part_query | single_part_query
Result<ast::SingleQuery> Builder::build_single_query(NodeRef node) {
  ast::SingleQuery out;
  GW_RETURN_IF_ERROR(build_single_query(node, out));
  return out;
}

Status Builder::build_single_query(NodeRef node, ast::SingleQuery& out) {
  auto inner = first_child(node);
  if (!inner) return error("Empty single_query");
  // Both forms list their clauses in source order; in a multi_part_query each
  // WITH closes a part holding the clauses written since the previous one.
  auto build_clauses = [&](auto& query) -> Status {
    // Reading and updating clauses go to separate lists, so order is kept within each kind, but
    // how the two kinds were interleaved is not recorded here.
    for (NodeRef child : inner->children()) {
      switch (child.rule()) {
        case Rule::reading_clause:
          GW_RETURN_IF_ERROR(build_reading_clause(child, query.reading_clauses.emplace_back()));
          break;
        case Rule::updating_clause:
          GW_RETURN_IF_ERROR(build_updating_clause(child, query.updating_clauses.emplace_back()));
          break;
        case Rule::with_clause:
          // The lambda is instantiated for both query types. Only the multi-part one has parts to
          // close, so the branch must be discarded at compile time for the single-part one.
          if constexpr (std::is_same_v<std::decay_t<decltype(query)>, ast::MultiPartQuery>) {
            ast::QueryPart& part = query.parts.emplace_back();
            GW_RETURN_IF_ERROR(build_with_clause(child, part.with));
            // The lists collected so far belong to the part this WITH closes. Exchanging them with
            // empty lists, rather than only moving, guarantees the next part starts from nothing.
            // In "MATCH (a) WITH a CREATE (b) WITH b RETURN b" the first part gets the MATCH, the
            // second the CREATE, and RETURN stays on the query itself.
            part.reading_clauses = std::exchange(query.reading_clauses, {});
            part.updating_clauses = std::exchange(query.updating_clauses, {});
          }
          break;
        case Rule::return_clause:
          // The optional is engaged only when a RETURN is written, so a query that ends in an
          // updating clause keeps it absent. Clauses after the last WITH also stay on the query,
          // not in a part.
          GW_RETURN_IF_ERROR(build_return_clause(child, query.return_clause.emplace()));
          break;
        default: break;
      }
    }
    return {};
  };
  if (inner->rule() == Rule::single_part_query) {
    ast::SinglePartQuery& query = out.emplace<ast::SinglePartQuery>();
    query.reading_clauses.reserve(count_children_of(*inner, Rule::reading_clause));
    return build_clauses(query);
  }
  if (inner->rule() == Rule::multi_part_query) {
    ast::MultiPartQuery& query = out.emplace<ast::MultiPartQuery>();
    // Each WITH closes exactly one part, so the number of with_clause children is the final size.
    query.parts.reserve(count_children_of(*inner, Rule::with_clause));
    return build_clauses(query);
  }
  return error("Unknown single_query: ", inner->rule());
}

// with_clause: ^"WITH" ~ ^"DISTINCT"? ~ return_body ~ where_clause?
Status Builder::build_with_clause(NodeRef node, ast::WithClause& out) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  // DISTINCT has no node, so it is read from the text before the return_body: "WITH distinct "
  // squeezes to "WITHDISTINCT". A variable called distinct lies inside the body and cannot be
  // mistaken for it.
  out.distinct = keyword_before(node, first_child_of(node, Rule::return_body), "DISTINCT");
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::return_body) {
      // The body is written directly into the clause's own fields, which build_return_body empties
      // first.
      GW_RETURN_IF_ERROR(build_return_body(child, out.items, out.order_by, out.skip, out.limit));
    } else if (child.rule() == Rule::where_clause) {
      GW_RETURN_IF_ERROR(build_where(child, out.where_clause));
    }
  }
  return {};
}

// reading_clause: match_clause | unwind_clause | call_subquery | in_query_call
Result<ast::ReadingClause> Builder::build_reading_clause(NodeRef node) {
  ast::ReadingClause out;
  GW_RETURN_IF_ERROR(build_reading_clause(node, out));
  return out;
}

Status Builder::build_reading_clause(NodeRef node, ast::ReadingClause& out) {
  // This is one link in the cycle that runs from regular query to single query to reading clause
  // to CALL subquery and back, so each nested subquery passes this guard as well.
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  auto inner = first_child(node);
  if (!inner) return error("Empty reading_clause");
  switch (inner->rule()) {
    case Rule::match_clause: {
      // match_clause: ^"OPTIONAL"? ~ ^"MATCH" ~ pattern ~ where_clause?
      ast::Match& match = out.emplace<ast::Match>();
      // The grammar lets only OPTIONAL or MATCH open this clause, so a prefix test ignoring case
      // is enough to tell them apart.
      match.optional = starts_with_nocase(inner->text(), "OPTIONAL");
      bool has_pattern = false;
      for (NodeRef child : inner->children()) {
        if (child.rule() == Rule::where_clause) {
          GW_RETURN_IF_ERROR(build_where(child, match.where_clause));
        } else if (child.rule() == Rule::pattern) {
          // A second pattern (which the grammar never gives) replaces the first.
          if (has_pattern) match.pattern.clear();
          GW_RETURN_IF_ERROR(build_pattern(child, match.pattern));
          has_pattern = true;
        }
      }
      // Presence is tracked by a flag, not by looking at the pattern, because the loop may also
      // meet only a WHERE. The check has to wait until all children have been seen.
      if (!has_pattern) return error("MATCH missing pattern");
      return {};
    }
    case Rule::unwind_clause: {
      // unwind_clause: ^"UNWIND" ~ expression ~ ^"AS" ~ variable
      auto expr = first_child(*inner);
      if (!expr) return error("UNWIND missing expr");
      ast::Unwind& unwind = out.emplace<ast::Unwind>();
      GW_RETURN_IF_ERROR(build_expression(*expr, unwind.expr));
      // UNWIND and AS are literals without nodes, so the expression is child 0 and the variable
      // child 1.
      auto variable = nth_child(*inner, 1);
      if (!variable) return error("UNWIND missing variable");
      unwind.variable.assign(variable->text());
      return {};
    }
    case Rule::call_subquery: return build_call_subquery(*inner, out);
    case Rule::in_query_call: {
      CallParts call;
      GW_RETURN_IF_ERROR(build_call_clause(*inner, call));
      // Unlike a standalone call, this form also takes over the WHERE written after YIELD.
      out.emplace<ast::InQueryCall>(
          ast::InQueryCall{std::move(call.procedure), std::move(call.args),
                           std::move(call.yield_items), std::move(call.where_clause)});
      return {};
    }
    case Rule::load_csv_clause: return build_load_csv(*inner, out);
    default: return error("Unknown reading clause: ", inner->rule());
  }
}

// call_subquery: ^"CALL" ~ "{" ~ regular_query ~ "}"
// (Neo4j dialect: ^"CALL" ~ call_scope? ~ "{" ~ regular_query ~ "}" ~ in_transactions?
//  call_scope: "(" ~ ("*" | variable ~ ("," ~ variable)*)? ~ ")")
Status Builder::build_call_subquery(NodeRef node, ast::ReadingClause& out) {
  auto query = first_child_of(node, Rule::regular_query);
  if (!query) return error("Empty CALL subquery");
  ast::CallSubquery& call = out.emplace<ast::CallSubquery>();
  // This closes the recursion: the braces hold a full regular query, with its own UNIONs and
  // nested subqueries.
  GW_RETURN_IF_ERROR(build_regular_query(*query, *call.query));
  if (auto scope = first_child_of(node, Rule::call_scope)) {
    // Engaging the optional before reading names separates "no scope written" from "empty scope".
    // "CALL { ... }" leaves `imports` absent, "CALL () { ... }" gives an empty list, and "CALL (x,
    // y) { ... }" gives two names.
    call.imports.emplace();
    for (NodeRef child : scope->children()) {
      if (child.rule() == Rule::variable) call.imports->emplace_back(child.text());
    }
    // The star has no variable node, so it is found in the text. Squeezing makes "( * )" equal to
    // "(*)"; the import list is then engaged but empty, and this flag is what tells it from "()".
    call.import_all = squeeze(scope->text()) == "(*)";
  }
  call.in_transactions = first_child_of(node, Rule::in_transactions).has_value();
  return {};
}

// load_csv_clause: ^"LOAD" ~ ^"CSV" ~ (^"WITH" ~ ^"HEADERS")? ~ ^"FROM" ~ expression
//                  ~ ^"AS" ~ variable ~ (^"FIELDTERMINATOR" ~ string_literal)?
Status Builder::build_load_csv(NodeRef node, ast::ReadingClause& out) {
  // Both children are looked up and checked before `out` is touched, so a failure here leaves the
  // caller's clause as it was.
  auto source = first_child_of(node, Rule::expression);
  auto variable = first_child_of(node, Rule::variable);
  if (!source || !variable) return error("LOAD CSV missing source or variable");
  ast::LoadCsv& load = out.emplace<ast::LoadCsv>();
  load.variable.assign(variable->text());
  // The whole stretch before the source is compared, since none of these words has a node. "load
  // csv with headers from" matches, while "LOAD CSV FROM" squeezes to "LOADCSVFROM" and gives
  // false.
  load.with_headers =
      squeeze(slice(node, node.start(), source->start())) == "LOADCSVWITHHEADERSFROM";
  return build_expression(*source, load.source);
}

// in_query_call, standalone_call:
//   ^"CALL" ~ explicit_procedure_invocation ~ (^"YIELD" ~ yield_items)?
// (Neo4j dialect: YIELD * and, in a query, YIELD ... WHERE expression)
// explicit_procedure_invocation:
//   procedure_name ~ "(" ~ (expression ~ ("," ~ expression)*)? ~ ")"
// yield_item: (procedure_result_field ~ ^"AS")? ~ variable
Status Builder::build_call_clause(NodeRef node, CallParts& call) {
  // Results are gathered by rule and not by position, so optional pieces that are absent simply
  // leave their field of `call` at its default.
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::explicit_procedure_invocation) {
      for (NodeRef part : child.children()) {
        if (part.rule() == Rule::procedure_name) {
          call.procedure.assign(part.text());
        } else if (part.rule() == Rule::expression) {
          // Arguments are appended in the order written; "f(1, 2)" gives two entries with 1 first.
          GW_RETURN_IF_ERROR(build_expression(part, call.args.emplace_back()));
        }
      }
    } else if (child.rule() == Rule::yield_items) {
      for (NodeRef item : child.children()) {
        if (item.rule() != Rule::yield_item) continue;
        ast::YieldItem& yield = call.yield_items.emplace_back();
        for (NodeRef part : item.children()) {
          if (part.rule() == Rule::procedure_result_field) {
            // "YIELD a AS b" sets the field to "a" and the variable to "b". A plain "YIELD b" has
            // no result field node, so `field` stays absent and only the variable is set.
            yield.field.emplace(part.text());
          } else if (part.rule() == Rule::variable) {
            yield.variable.assign(part.text());
          }
        }
      }
    } else if (child.rule() == Rule::procedure_name) {
      // Neo4j dialect: a procedure called without parentheses.
      call.procedure.assign(child.text());
    } else if (child.rule() == Rule::where_clause) {
      GW_RETURN_IF_ERROR(build_where(child, call.where_clause));
    }
  }
  return {};
}

// updating_clause: create_clause | merge_clause | foreach_clause | set_clause
//   | remove_clause | delete_clause
Result<ast::UpdatingClause> Builder::build_updating_clause(NodeRef node) {
  ast::UpdatingClause out;
  GW_RETURN_IF_ERROR(build_updating_clause(node, out));
  return out;
}

Status Builder::build_updating_clause(NodeRef node, ast::UpdatingClause& out) {
  // FOREACH bodies contain updating clauses and come back to this method, so each level of nested
  // FOREACH passes the guard.
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  auto inner = first_child(node);
  if (!inner) return error("Empty updating_clause");
  switch (inner->rule()) {
    case Rule::create_clause: {
      // create_clause: ^"CREATE" ~ pattern
      auto pattern = first_child(*inner);
      if (!pattern) return error("CREATE missing pattern");
      // The variant is switched to Create first and the pattern is then built in place inside it,
      // which avoids a move.
      return build_pattern(*pattern, out.emplace<ast::Create>().pattern);
    }
    case Rule::merge_clause: {
      // merge_clause: ^"MERGE" ~ pattern_part ~ on_match_or_create*
      // on_match_or_create: ^"ON" ~ (^"MATCH" ~ set_clause | ^"CREATE" ~ set_clause)
      ast::Merge& merge = out.emplace<ast::Merge>();
      bool has_part = false;
      for (NodeRef child : inner->children()) {
        if (child.rule() == Rule::pattern_part) {
          // A second part (which the grammar never gives) replaces the first.
          if (has_part) merge.part = ast::PatternPart{};
          GW_RETURN_IF_ERROR(build_pattern_part(child, merge.part));
          has_part = true;
        } else if (child.rule() == Rule::on_match_or_create) {
          for (NodeRef set : child.children()) {
            if (set.rule() != Rule::set_clause) continue;
            // The keyword between ON and the set_clause picks the list: "ON MATCH " squeezes to
            // "ONMATCH" and goes to `on_match`, anything else to `on_create`. Each occurrence
            // appends its own list of items, so two ON MATCH branches stay apart.
            auto& lists = keyword_before(child, set, "MATCH") ? merge.on_match : merge.on_create;
            GW_RETURN_IF_ERROR(build_set_clause(set, lists.emplace_back()));
          }
        }
      }
      if (!has_part) return error("MERGE missing pattern_part");
      return {};
    }
    // A standalone SET and the SET inside a MERGE branch share build_set_clause; they differ only
    // in the list they pass.
    case Rule::set_clause: return build_set_clause(*inner, out.emplace<ast::Set>().items);
    case Rule::remove_clause: {
      // remove_clause: ^"REMOVE" ~ remove_item ~ ("," ~ remove_item)*
      ast::Remove& remove = out.emplace<ast::Remove>();
      for (NodeRef child : inner->children()) {
        if (child.rule() != Rule::remove_item) continue;
        GW_RETURN_IF_ERROR(build_remove_item(child, remove.items.emplace_back()));
      }
      return {};
    }
    case Rule::delete_clause: {
      // delete_clause: ^"DETACH"? ~ ^"DELETE" ~ expression ~ ("," ~ expression)*
      ast::Delete& del = out.emplace<ast::Delete>();
      // DETACH can only be the first word of the clause, so the start of the text decides it.
      del.detach = starts_with_nocase(inner->text(), "DETACH");
      for (NodeRef child : inner->children()) {
        if (child.rule() != Rule::expression) continue;
        GW_RETURN_IF_ERROR(build_expression(child, del.exprs.emplace_back()));
      }
      return {};
    }
    case Rule::foreach_clause: {
      // foreach_clause: ^"FOREACH" ~ "(" ~ variable ~ ^"IN" ~ expression ~ "|"
      //   ~ updating_clause+ ~ ")"
      auto variable = first_child(*inner);
      if (!variable) return error("FOREACH missing variable");
      auto list = nth_child(*inner, 1);
      if (!list) return error("FOREACH missing list expression");
      // A Foreach holds a list of updating clauses, the very variant it is stored in, so it sits
      // behind a Box to keep the type finite.
      ast::Foreach& foreach = *out.emplace<Box<ast::Foreach>>();
      foreach
        .variable.assign(variable->text());
      GW_RETURN_IF_ERROR(build_expression(*list, foreach.list));
      size_t index = 0;
      for (NodeRef child : inner->children()) {
        // Children 0 and 1 are the variable and the list expression read above. The index is
        // incremented for every child because it stands on the left of the "or", so from child 2
        // onwards only the rule decides.
        if (index++ < 2 || child.rule() != Rule::updating_clause) continue;
        GW_RETURN_IF_ERROR(build_updating_clause(child, foreach.body.emplace_back()));
      }
      // The grammar asks for at least one clause after the bar; the builder holds to the same rule
      // rather than giving a loop that does nothing.
      if (foreach.body.empty()) return error("FOREACH body is empty");
      return {};
    }
    default: return error("Unknown updating clause: ", inner->rule());
  }
}

// set_clause: ^"SET" ~ set_item ~ ("," ~ set_item)*
// set_item: property_expression ~ "=" ~ expression
//   | variable ~ ("=" ~ expression | "+=" ~ expression | node_labels)
Status Builder::build_set_clause(NodeRef node, ast::Vec<ast::SetItem>& items) {
  for (NodeRef item : node.children()) {
    if (item.rule() != Rule::set_item) continue;
    // Each form of SET item has exactly two children, because "=" and "+=" are literals without
    // nodes. The first child's rule, then the second's, then the operator text choose among the
    // four item types.
    auto first = nth_child(item, 0);
    auto second = nth_child(item, 1);
    if (!first || !second) return error("Invalid SET item");
    if (first->rule() == Rule::property_expression) {
      // The alternative is appended empty and then filled through the reference. std::get cannot
      // fail here, as it asks for the type just inserted.
      auto& set = std::get<ast::SetProperty>(items.emplace_back(ast::SetProperty{}));
      GW_RETURN_IF_ERROR(build_property_expression(*first, set.property));
      GW_RETURN_IF_ERROR(build_expression(*second, set.value));
    } else if (first->rule() == Rule::variable) {
      // The name is copied once and then moved into whichever of the three items below applies.
      std::string variable(first->text());
      // Labels must be handled before the operator is looked at, since "n:Person" has no operator
      // between its two children.
      if (second->rule() == Rule::node_labels) {
        auto& set = std::get<ast::SetLabels>(
            items.emplace_back(ast::SetLabels{std::move(variable), {}, {}}));
        names_and_spans(*second, Rule::label_name, set.labels, set.label_spans);
        continue;
      }
      // For "n += $p" the stretch between the children squeezes to "+=", which merges into the
      // existing properties; "n = $p" leaves "=" and takes the replacing form.
      if (squeeze(slice(item, first->end(), second->start())) == "+=") {
        auto& set = std::get<ast::SetMergeProperties>(
            items.emplace_back(ast::SetMergeProperties{std::move(variable), ast::Expr()}));
        GW_RETURN_IF_ERROR(build_expression(*second, set.value));
      } else {
        auto& set = std::get<ast::SetAllProperties>(
            items.emplace_back(ast::SetAllProperties{std::move(variable), ast::Expr()}));
        GW_RETURN_IF_ERROR(build_expression(*second, set.value));
      }
    } else {
      return error("Unknown SET item");
    }
  }
  return {};
}

// remove_item: variable ~ node_labels | property_expression
Status Builder::build_remove_item(NodeRef node, ast::RemoveItem& out) {
  auto first = first_child(node);
  if (!first) return error("Empty remove_item");
  // "REMOVE n.age" arrives as one property expression, whereas "REMOVE n:Old" arrives as a
  // variable followed by its labels.
  if (first->rule() == Rule::property_expression) {
    return build_property_expression(*first, out.emplace<ast::PropertyExpr>());
  }
  if (first->rule() == Rule::variable) {
    ast::RemoveLabels& remove = out.emplace<ast::RemoveLabels>();
    remove.variable.assign(first->text());
    if (auto labels = nth_child(node, 1)) {
      names_and_spans(*labels, Rule::label_name, remove.labels, remove.label_spans);
    }
    return {};
  }
  return error("Unknown REMOVE item");
}

// return_clause: ^"RETURN" ~ ^"DISTINCT"? ~ return_body
Status Builder::build_return_clause(NodeRef node, ast::ReturnClause& out) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  // The span covers the whole clause from RETURN to its last part, while each item gets a narrower
  // span of its own in build_return_body.
  out.span = span_of(node);
  out.distinct = keyword_before(node, first_child_of(node, Rule::return_body), "DISTINCT");
  out.items = ast::ReturnAll{};
  for (NodeRef child : node.children()) {
    if (child.rule() != Rule::return_body) continue;
    auto& list = out.items.emplace<ast::ReturnItemList>();
    GW_RETURN_IF_ERROR(build_return_body(child, list.items, out.order_by, out.skip, out.limit));
  }
  return {};
}

namespace {

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  // The result is a view into `text`. Text made only of blanks must return early, since the length
  // below needs a real first position; for " * " first and last are both 1, so the length is 1.
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// return_body: return_items ~ order_clause? ~ skip_clause? ~ limit_clause?
// return_items: "*" | return_item ~ ("," ~ return_item)*
// return_item: expression ~ (^"AS" ~ variable)?
Result<ReturnBody> Builder::build_return_body(NodeRef node) {
  // Same work as the overload below, with the parts collected in a ReturnBody for callers that
  // have no clause to fill.
  ReturnBody body;
  GW_RETURN_IF_ERROR(build_return_body(node, body.items, body.order_by, body.skip, body.limit));
  return body;
}

Status Builder::build_return_body(NodeRef node, ast::Vec<ast::ReturnItem>& items,
                                  std::optional<ast::Vec<ast::SortItem>>& order_by,
                                  std::optional<ast::Expr>& skip, std::optional<ast::Expr>& limit) {
  // The members are filled as a body read alone would give them.
  items.clear();
  order_by.reset();
  skip.reset();
  limit.reset();
  for (NodeRef child : node.children()) {
    switch (child.rule()) {
      case Rule::return_items: {
        items.clear();
        // "*" alone has no items; a list of items is never "*".
        if (!child.has_children() && trim_blanks(child.text()) == "*") break;
        // The child count is an upper bound on the items, so appending never has to reallocate.
        items.reserve(child.child_count());
        for (NodeRef item_node : child.children()) {
          if (item_node.rule() != Rule::return_item) continue;
          auto expr = first_child(item_node);
          if (!expr) return error("Return item missing expr");
          ast::ReturnItem& item = items.emplace_back();
          item.span = span_of(item_node);
          GW_RETURN_IF_ERROR(build_expression(*expr, item.expr));
          // The first child is the returned expression itself and is never taken as the alias,
          // whatever its rule. In "a AS b" only the later variable "b" is; without AS the alias
          // stays absent.
          bool first = true;
          for (NodeRef part : item_node.children()) {
            if (!first && part.rule() == Rule::variable) {
              item.alias.emplace(part.text());
              break;
            }
            first = false;
          }
        }
        break;
      }
      case Rule::order_clause: {
        // order_clause: ^"ORDER" ~ ^"BY" ~ sort_item ~ ("," ~ sort_item)*
        ast::Vec<ast::SortItem>& order = order_by.emplace();
        for (NodeRef sort : child.children()) {
          if (sort.rule() != Rule::sort_item) continue;
          GW_RETURN_IF_ERROR(build_sort_item(sort, order.emplace_back()));
        }
        break;
      }
      case Rule::skip_clause: {
        auto expr = first_child(child);
        if (!expr) return error("SKIP missing expr");
        // The target is the optional itself, so a query without SKIP keeps it absent and can be
        // told from one that skips 0.
        GW_RETURN_IF_ERROR(build_expression(*expr, skip));
        break;
      }
      case Rule::limit_clause: {
        auto expr = first_child(child);
        if (!expr) return error("LIMIT missing expr");
        GW_RETURN_IF_ERROR(build_expression(*expr, limit));
        break;
      }
      default: break;
    }
  }
  return {};
}

// sort_item: expression ~ (^"ASCENDING" | ^"ASC" | ^"DESCENDING" | ^"DESC")?
Status Builder::build_sort_item(NodeRef node, ast::SortItem& out) {
  auto expr = first_child(node);
  if (!expr) return error("Sort item missing expr");
  GW_RETURN_IF_ERROR(build_expression(*expr, out.expr));
  // Only the text after the expression is examined. "DESC" and "descending" both start with DESC,
  // while ASC, ASCENDING and no word at all give false, the ascending default.
  out.descending = squeezed_starts_with(slice(node, expr->end(), node.end()), "DESC");
  return {};
}

}  // namespace graphwarden::parser::builder
