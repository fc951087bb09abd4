// The walk of SemanticValidator: scopes, bindings, E501 and E502, and the
// points at which the schema, expression and performance checks run.
//
// Frames are kept small on purpose: expressions, patterns and subqueries
// nest up to ast::kMaxTreeDepth levels, and the walk recurses once (or a
// few times) per level, also on Python threads with a 512 KiB stack.
#include "validator/semantic/semantic_validator.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "util/overloaded.h"

namespace graphwarden::validator {
namespace {

// The name under which a projection item is visible: its alias, else the
// variable's name when the expression is a bare variable, else none.
const std::string* projection_name(const ast::ReturnItem& item) {
  // The result points into the query tree, not at a copy, so callers may keep it in arrays and
  // sets only while the tree lives. A bare `n` gives "n", `n AS m` gives "m", and `n.age` without
  // an alias gives null, which callers skip.
  if (item.alias) return &*item.alias;
  if (const auto* var = item.expr.get_if<ast::Variable>()) return &var->name;
  return nullptr;
}

const ast::Vec<ast::ReturnItem>* return_item_list(const ast::ReturnClause& clause) {
  // Null means the clause holds something other than an explicit list, so callers have no items to
  // check or bind one by one.
  const auto* list = std::get_if<ast::ReturnItemList>(&clause.items);
  return list ? &list->items : nullptr;
}

// The final RETURN of a single query, if it has one.
const ast::ReturnClause* final_return(const ast::SingleQuery& query) {
  // The generic lambda serves both kinds of single query because each has a return_clause member.
  // The pointer refers into the query and is null when the query ends without a RETURN.
  return std::visit(
      [](const auto& q) -> const ast::ReturnClause* {
        return q.return_clause ? &*q.return_clause : nullptr;
      },
      query);
}

// Adds in order and skips what the list already holds: [A] with A, B, B becomes [A, B]. The span
// must not view the list itself, since push_back may move its storage.
void append_missing(Scope::Names& list, std::span<const std::string> names) {
  for (const std::string& name : names) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }
}

}  // namespace

// names_ points into own_names_, which lives inside this object, so a memberwise copy or move
// would leave the new validator pointing at the old one's tables. dialect_ keeps its default here.
SemanticValidator::SemanticValidator(const schema::Schema& schema)
    : schema_(schema), own_names_(std::in_place, schema), names_(&*own_names_) {}

// Borrows ready-made names instead of building its own: only the address is kept, so the caller's
// object must outlive the validator.
SemanticValidator::SemanticValidator(const schema::Schema& schema, const SchemaNames& names,
                                     parser::Dialect dialect)
    : schema_(schema), dialect_(dialect), names_(&names) {}

// ---------------------------------------------------------------------------
// Recording.

void SemanticValidator::push_error(DiagnosticCode code, std::string message,
                                   std::optional<Suggestion> suggestion,
                                   std::optional<ByteRange> span, std::optional<TextEdit> edit) {
  // The plain list takes a copy first because the message is moved into the diagnostic just below;
  // swapping the two steps would record an empty or unspecified string here.
  errors_.push_back(message);
  ValidationDiagnostic diagnostic{
      code, Severity::Error, std::move(message), std::move(suggestion), {}};
  diagnostic.span = span;
  // An edit is kept only together with a suggestion; one passed without a suggestion is dropped.
  if (diagnostic.suggestion) diagnostic.edit = std::move(edit);
  diagnostics_.push_back(std::move(diagnostic));
}

void SemanticValidator::push_warning(DiagnosticCode code, std::string message,
                                     std::optional<ByteRange> span) {
  // As in push_error, the copy comes before the move. Errors and warnings go to separate plain
  // lists but share diagnostics_, which therefore keeps the order in which they were found.
  warnings_.push_back(message);
  ValidationDiagnostic diagnostic{code, Severity::Warning, std::move(message), std::nullopt, {}};
  diagnostic.span = span;
  diagnostics_.push_back(std::move(diagnostic));
}

std::optional<ByteRange> byte_range(const ast::SourceSpan& span) {
  // An unknown position becomes no range at all, so that a diagnostic does not point at a
  // meaningless offset.
  if (!span.known()) return std::nullopt;
  return ByteRange{span.begin, span.end};
}

std::optional<ByteRange> byte_range(std::span<const ast::SourceSpan> spans, size_t i) {
  // A list of spans that is empty or shorter than the list it accompanies is accepted: the missing
  // positions simply give no range.
  if (i >= spans.size()) return std::nullopt;
  return byte_range(spans[i]);
}

std::optional<ByteRange> byte_range(const ast::Vec<ast::SourceSpan>* spans, size_t i) {
  // Lets callers without any recorded spans pass null and still get a diagnostic, only without a
  // range.
  return spans ? byte_range(std::span<const ast::SourceSpan>(*spans), i) : std::nullopt;
}

// ---------------------------------------------------------------------------
// Bindings.

void SemanticValidator::bind_names(const std::string& variable, std::span<const std::string> names,
                                   const std::optional<ast::LabelExpr>& expression) {
  // A label expression binds the names it admits: `n:A|B` reads a property
  // through both.
  const std::vector<std::string> admitted =
      expression ? admitted_names(*expression) : std::vector<std::string>{};
  // A label expression replaces the plain names rather than adding to them. This span only views
  // `admitted`, so that vector has to stay alive until the names have been copied into the scope.
  std::span<const std::string> bound = expression ? admitted : names;
  auto [it, inserted] = scope_.try_emplace(variable);
  // The first mention sets the list and later ones widen it: after `MATCH (n:A), (n:B)` n is bound
  // to [A, B]. A later bare `(n)` adds nothing and leaves the list as it was.
  if (inserted) {
    it->second.assign(bound.begin(), bound.end());
  } else {
    append_missing(it->second, bound);
  }
}

void SemanticValidator::collect_node_bindings(const ast::NodePattern& node) {
  // An anonymous node has no name to look up later, so it leaves the scope alone; its labels are
  // still checked when the pattern is validated.
  if (node.variable) bind_names(*node.variable, node.labels, node.label_expression);
}

void SemanticValidator::collect_rel_bindings(const ast::RelationshipPattern& rel) {
  if (rel.variable) bind_names(*rel.variable, rel.rel_types, rel.type_expression);
}

void SemanticValidator::collect_pattern_bindings(const ast::Pattern& parts) {
  for (const ast::PatternPart& part : parts) {
    // A path variable is bound without labels or types. This happens before the element's own
    // names are collected, so an element variable of the same name would then add its labels to
    // the emptied list.
    if (part.variable) bind_empty(*part.variable);
    collect_element_bindings(part.element);
  }
}

void SemanticValidator::collect_element_bindings(const ast::PatternElement& element) {
  collect_node_bindings(element.start);
  for (const auto& [rel, node] : element.chain) {
    collect_rel_bindings(rel);
    collect_node_bindings(node);
  }
}

void SemanticValidator::collect_reading_bindings(const ast::ReadingClause& clause) {
  // Only adds names and reports nothing, so it can run over all the clauses of a part before the
  // first one is checked.
  std::visit(Overloaded{
                 [&](const ast::Match& match) { collect_pattern_bindings(match.pattern); },
                 [&](const ast::Unwind& unwind) { bind_empty(unwind.variable); },
                 [&](const ast::InQueryCall& call) {
                   // YIELD field AS name binds name; the builder stores it in `variable`.
                   for (const ast::YieldItem& item : call.yield_items) bind_empty(item.variable);
                 },
                 [&](const ast::LoadCsv& load) { bind_empty(load.variable); },
                 // Its bindings come from validating it.
                 [&](const ast::CallSubquery&) {},
             },
             clause);
}

void SemanticValidator::collect_updating_bindings(const ast::UpdatingClause& clause) {
  std::visit(Overloaded{
                 [&](const ast::Create& create) { collect_pattern_bindings(create.pattern); },
                 [&](const ast::Merge& merge) {
                   // MERGE holds a single pattern part rather than a list, so the two steps of
                   // collect_pattern_bindings are repeated here for that one part.
                   if (merge.part.variable) bind_empty(*merge.part.variable);
                   collect_element_bindings(merge.part.element);
                 },
                 [&](const auto&) {},  // SET, REMOVE, DELETE and FOREACH bind nothing
             },
             clause);
}

void SemanticValidator::bind_empty(const std::string& name) {
  // Unlike bind_names, this resets a name that already exists: if n was bound to [Person], `UNWIND
  // list AS n` leaves n bound with an empty list, because the new value has no known labels.
  auto [it, inserted] = scope_.try_emplace(name);
  if (!inserted) it->second.clear();
}

bool SemanticValidator::bind_if_unbound(const std::string& name) {
  // True means the caller introduced the name and must erase it when its construct ends. False
  // means an outer binding exists: it stays in place with its list, and erasing it would take the
  // variable away from the rest of the query.
  return scope_.try_emplace(name).second;
}

// ---------------------------------------------------------------------------
// Queries and parts.

void SemanticValidator::validate_regular_query(const ast::RegularQuery& query) {
  // The first branch runs in the current scope, and what it leaves there is what remains after the
  // whole union; a caller such as validate_call_subquery reads its bindings afterwards.
  validate_single_query(query.query);
  for (const ast::UnionPart& branch : query.unions) {
    // Every later branch starts from an empty scope.
    Scope saved = std::move(scope_);
    // Needed although the scope was just moved from: a move merely copies the indexed_ flag, so
    // without the reset a large scope would go on looking names up in a moved-from index.
    scope_.clear();
    validate_single_query(branch.query);
    // Drops whatever the later branch bound and brings back the first branch's scope, ready for
    // the next round or for the caller.
    scope_ = std::move(saved);
  }
}

void SemanticValidator::validate_single_query(const ast::SingleQuery& query) {
  std::visit(Overloaded{
                 [&](const ast::SinglePartQuery& single) { validate_single_part(single); },
                 [&](const ast::MultiPartQuery& multi) { validate_multi_part(multi); },
             },
             query);
}

void SemanticValidator::validate_single_part(const ast::SinglePartQuery& part) {
  // The clauses come first because they fill the scope that the RETURN items are looked up in.
  validate_clauses(part.reading_clauses, part.updating_clauses);
  if (part.return_clause) validate_return_clause(*part.return_clause);
}

void SemanticValidator::validate_clauses(const ast::Vec<ast::ReadingClause>& reading,
                                         const ast::Vec<ast::UpdatingClause>& updating) {
  // Everything a part binds is collected before any of its clauses is
  // checked, so a later MATCH binds for an earlier WHERE too.
  if (dialect_ == parser::Dialect::Neo4j) {
    // This dialect also needs to know what was bound before each clause, so it takes its own
    // version of the walk below and must not fall through to the plain one, which would report
    // everything twice.
    validate_clauses_tracking_bound(reading, updating);
    return;
  }
  for (const auto& clause : reading) collect_reading_bindings(clause);
  for (const auto& clause : updating) collect_updating_bindings(clause);
  // CALL subqueries are the exception to collecting up front: their columns enter the scope only
  // when this loop reaches them, so the clauses after the CALL see them and those before it do
  // not.
  for (const auto& clause : reading) validate_reading_clause(clause);
  for (const auto& clause : updating) validate_updating_clause(clause);
}

void SemanticValidator::validate_clauses_tracking_bound(
    const ast::Vec<ast::ReadingClause>& reading, const ast::Vec<ast::UpdatingClause>& updating) {
  // The same walk, also keeping which names each reading clause finds bound
  // by what came before it.
  std::unordered_set<std::string> bound;
  // Must be taken before the bindings are collected: afterwards scope_ also holds the names of
  // later clauses, and every name would count as bound from the start.
  for (const auto& entry : scope_) bound.insert(entry.first);
  for (const auto& clause : reading) collect_reading_bindings(clause);
  for (const auto& clause : updating) collect_updating_bindings(clause);
  // Subqueries re-enter this function through validate_reading_clause, so the enclosing level's
  // pointer is kept and put back afterwards.
  const std::unordered_set<std::string>* outer = bound_before_;
  for (const auto& clause : reading) {
    bound_before_ = &bound;
    validate_reading_clause(clause);
    std::visit(
        Overloaded{
            [&](const ast::Match& match) {
              // Names are added after their clause was checked, so a clause does not find its own
              // names bound. In `MATCH (a)-->(b) MATCH (b)-->(c)` the first MATCH starts with
              // neither, and the second finds a and b but not c.
              for (const ast::PatternPart& part : match.pattern) {
                if (part.variable) bound.insert(*part.variable);
                if (part.element.start.variable) bound.insert(*part.element.start.variable);
                for (const auto& [rel, node] : part.element.chain) {
                  if (rel.variable) bound.insert(*rel.variable);
                  if (node.variable) bound.insert(*node.variable);
                }
              }
            },
            [&](const ast::Unwind& unwind) { bound.insert(unwind.variable); },
            [&](const ast::InQueryCall& call) {
              for (const ast::YieldItem& item : call.yield_items) bound.insert(item.variable);
            },
            [&](const ast::LoadCsv& load) { bound.insert(load.variable); },
            [&](const ast::CallSubquery& call_subquery) {
              // Takes the columns of the first branch, the same ones validate_call_subquery puts
              // into the scope. A subquery without a RETURN, or whose RETURN has no explicit list,
              // adds nothing here.
              const ast::ReturnClause* ret = final_return(call_subquery.query->query);
              if (const ast::Vec<ast::ReturnItem>* items = ret ? return_item_list(*ret) : nullptr) {
                for (const ast::ReturnItem& item : *items) {
                  if (const std::string* name = projection_name(item)) bound.insert(*name);
                }
              }
            },
        },
        clause);
  }
  // bound_before_ points at a local set, so it must be put back before this function returns. It
  // is done ahead of the updating clauses, which run with the enclosing level's value.
  bound_before_ = outer;
  for (const auto& clause : updating) validate_updating_clause(clause);
}

void SemanticValidator::validate_multi_part(const ast::MultiPartQuery& query) {
  // The scope is the only thing handed from part to part: each WITH narrows it to what the next
  // part may see, so the parts have to be walked in order.
  for (const ast::QueryPart& part : query.parts) {
    validate_clauses(part.reading_clauses, part.updating_clauses);
    validate_with(part.with);
  }
  // The clauses after the last WITH form a part of their own, with an optional RETURN in place of
  // a WITH.
  validate_clauses(query.reading_clauses, query.updating_clauses);
  if (query.return_clause) validate_return_clause(*query.return_clause);
}

void SemanticValidator::validate_with(const ast::WithClause& with) {
  // The items are checked while scope_ still holds the variables before the WITH, since those are
  // what the expressions read.
  for (const ast::ReturnItem& item : with.items) {
    if (dialect_ == parser::Dialect::Neo4j) check_pattern_value(item.expr);
    validate_expr(item.expr);
  }
  check_alias_uniqueness(with.items);
  // WITH * (an empty item list) keeps the scope; any other WITH replaces it
  // with exactly what it projects.
  if (!with.items.empty()) {
    // Filled beside scope_ rather than in it, so each item reads the old bindings. With a bound to
    // [A] and b to [B], `WITH a AS b, b AS a` gives b [A] and a [B]; writing in place would lose
    // one of the lists.
    Scope projected;
    for (const ast::ReturnItem& item : with.items) {
      const std::string* name = projection_name(item);
      // An unaliased expression such as `n.age` has no name under which later clauses could reach
      // it, so it does not enter the new scope.
      if (!name) continue;
      Scope::Names list = projected_list(item);
      // When a name is projected twice the last item wins here; the duplicate itself has already
      // been reported by check_alias_uniqueness.
      projected.insert_or_assign(*name, std::move(list));
    }
    if (dialect_ == parser::Dialect::Neo4j) {
      // Neo4j: the ORDER BY and WHERE of a WITH see the projected names and,
      // beneath them, the variables before the WITH (after DISTINCT or an
      // aggregate only the projection's names and expressions: the compile
      // checks report the rest).
      Scope sorting = projected;
      // emplace leaves existing names alone, so a projected name hides the older variable. After
      // `WITH n.age AS n` the tail sees n with an empty list, not the node's labels.
      for (const auto& entry : scope_) sorting.emplace(entry.first, entry.second);
      scope_ = std::move(sorting);
      validate_with_tail(with);
      // The older variables were lent to the tail only; from here on the following part sees just
      // the projection.
      scope_ = std::move(projected);
      return;
    }
    // In the other dialects the swap comes before the tail, so ORDER BY and WHERE see the
    // projected names only.
    scope_ = std::move(projected);
  }
  validate_with_tail(with);
}

void SemanticValidator::validate_with_tail(const ast::WithClause& with) {
  // Works in whatever scope validate_with has set up, so it must be called after that scope is in
  // place and before the lent names are removed again.
  if (with.order_by) {
    for (const ast::SortItem& sort : *with.order_by) validate_expr(sort.expr);
  }
  if (with.skip) validate_pagination_expr(*with.skip, "SKIP");
  if (with.limit) validate_pagination_expr(*with.limit, "LIMIT");
  if (with.where_clause) validate_expr(*with.where_clause);
}

Scope::Names SemanticValidator::projected_list(const ast::ReturnItem& item) const {
  // Only a bare variable carries its list along: with n bound to [Person], `n AS m` gives m
  // [Person], while `n.age AS m` gives an empty list. An unbound variable gives an empty list too,
  // its error coming from validate_expr.
  if (const auto* var = item.expr.get_if<ast::Variable>()) {
    auto it = scope_.find(var->name);
    if (it != scope_.end()) return it->second;
  }
  return {};
}

void SemanticValidator::validate_return_clause(const ast::ReturnClause& clause) {
  const ast::Vec<ast::ReturnItem>* items = return_item_list(clause);
  if (items) {
    // The items are checked before any projected name is added, so one item cannot refer to the
    // alias of another.
    for (const ast::ReturnItem& item : *items) {
      if (dialect_ == parser::Dialect::Neo4j) check_pattern_value(item.expr);
      validate_expr(item.expr);
    }
    check_alias_uniqueness(*items);
  }
  if (clause.order_by) {
    // ORDER BY sees the variables before the RETURN and the names it
    // projects; afterwards the scope is as it was.
    ScopeUndo undo;
    if (items) {
      // The lists come from the scope before the RETURN, so compute them all
      // before the first name is added.
      BlockVector<std::pair<const std::string*, Scope::Names>> added;
      // Two passes for the same reason as in validate_with: in `RETURN a AS b, b AS a` the second
      // item must read b's old list, not the one just assigned to it. The name pointers refer into
      // the query tree, so adding to the scope does not disturb them.
      for (const ast::ReturnItem& item : *items) {
        if (const std::string* name = projection_name(item)) {
          added.emplace_back(name, projected_list(item));
        }
      }
      for (auto& [name, list] : added) assign_with_undo(*name, std::move(list), undo);
    }
    for (const ast::SortItem& sort : *clause.order_by) validate_expr(sort.expr);
    // Comes before SKIP and LIMIT, which are therefore checked without the projected names.
    restore(undo);
  }
  if (clause.skip) validate_pagination_expr(*clause.skip, "SKIP");
  if (clause.limit) validate_pagination_expr(*clause.limit, "LIMIT");
}

void SemanticValidator::assign_with_undo(const std::string& name, Scope::Names list,
                                         ScopeUndo& undo) {
  auto it = scope_.find(name);
  if (it == scope_.end()) {
    // An empty optional records that the name did not exist, which restore turns into an erase. A
    // name that was bound to an empty list is recorded as a present but empty list, so the two
    // cases stay apart.
    undo.emplace_back(name, std::nullopt);
    scope_.emplace(name, std::move(list));
  } else {
    // The old list is moved out before the new one overwrites it. Appending to the undo log does
    // not touch scope_, so the iterator stays valid between the two lines.
    undo.emplace_back(name, std::move(it->second));
    it->second = std::move(list);
  }
}

void SemanticValidator::restore(ScopeUndo& undo) {
  // Newest first, so a name assigned twice gets its first previous value.
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    // If x was unbound and is assigned L1 and then L2, the log holds "absent" and then L1. Walking
    // backwards first puts L1 back and then erases x; walking forwards would leave x bound to L1.
    if (it->second) {
      scope_.insert_or_assign(it->first, std::move(*it->second));
    } else {
      scope_.erase(it->first);
    }
  }
  // The lists have been moved out, so the log must not be applied a second time.
  undo.clear();
}

void SemanticValidator::check_alias_uniqueness(const ast::Vec<ast::ReturnItem>& items) {
  // Projections are short; a linear search allocates nothing. Long ones use
  // a hash set so that a huge generated projection stays linear.
  constexpr size_t kLinearLimit = 32;
  // Holds views of names in the query tree, not copies. It stays empty until the array below is
  // full.
  std::unordered_set<std::string_view> seen_set;
  std::array<const std::string*, kLinearLimit> seen;  // the first seen_count are set
  size_t seen_count = 0;
  for (const ast::ReturnItem& item : items) {
    const std::string* name = projection_name(item);
    if (!name) continue;
    bool duplicate;
    // Up to 32 distinct names are compared one by one. Repeats are not stored and so do not use up
    // a place in the array.
    if (seen_count < kLinearLimit) {
      const auto seen_end = seen.begin() + seen_count;
      duplicate = std::any_of(seen.begin(), seen_end,
                              [&](const std::string* other) { return *other == *name; });
      if (!duplicate) {
        seen[seen_count++] = name;
        // Reached once, when the 32nd distinct name is stored: all 32 are copied to the set so
        // that the next item can be looked up there. Without this step a repeat of an early name
        // would go unnoticed in a long projection.
        if (seen_count == kLinearLimit) {
          for (const std::string* other : seen) seen_set.insert(*other);
        }
      }
    } else {
      duplicate = !seen_set.insert(*name).second;
    }
    if (duplicate) {
      // Every repeat after the first use is reported at its own item: `a, a, a` gives two errors.
      push_error(DiagnosticCode::DuplicateProjectionName,
                 "Duplicate projection name '" + *name + "' in RETURN/WITH", std::nullopt,
                 byte_range(item.span));
    }
  }
}

// ---------------------------------------------------------------------------
// Clauses.

void SemanticValidator::validate_pattern_element(const ast::PatternElement& element) {
  validate_node_pattern(element.start);
  // Follows the node to the left of the next relationship. In `(:A)-[r]->(:B)-[s]->(:C)` r is
  // checked between [A] and [B], and s between [B] and [C]. These are the labels written in this
  // pattern, not those collected in the scope.
  const ast::Vec<std::string>* left = &element.start.labels;
  for (const auto& [rel, node] : element.chain) {
    validate_rel_pattern_with_endpoints(rel, *left, node.labels);
    validate_node_pattern(node);
    // Moves on only after the relationship was checked; doing it earlier would pass the right
    // node's labels for both ends. The pointer refers into the chain, so no label list is copied.
    left = &node.labels;
  }
}

void SemanticValidator::validate_reading_clause(const ast::ReadingClause& clause) {
  std::visit(Overloaded{
                 [&](const ast::Match& match) {
                   for (const ast::PatternPart& part : match.pattern) {
                     validate_pattern_element(part.element);
                     // Values inside property maps are walked in this dialect only; elsewhere an
                     // unbound variable in `{id: x}` is not reported.
                     if (dialect_ == parser::Dialect::Neo4j) validate_property_values(part.element);
                   }
                   if (match.where_clause) {
                     check_aggregate(*match.where_clause, "MATCH WHERE");
                     validate_expr(*match.where_clause);
                   }
                   check_cartesian_product(match.pattern);
                   check_match_complexity(match);
                 },
                 [&](const ast::Unwind& unwind) { validate_expr(unwind.expr); },
                 // Procedure calls and their arguments are not checked.
                 [&](const ast::InQueryCall& call) {
                   if (call.where_clause) validate_expr(*call.where_clause);
                 },
                 [&](const ast::CallSubquery& call) { validate_call_subquery(call); },
                 [&](const ast::LoadCsv& load) { validate_expr(load.source); },
             },
             clause);
}

void SemanticValidator::validate_call_subquery(const ast::CallSubquery& call) {
  // The subquery runs in the enclosing scope and what it binds stays bound.
  // Cypher also keeps every outer variable visible after the CALL (an
  // importing WITH inside must not drop them) and makes the subquery's
  // returned columns visible: put back what the subquery's WITHs dropped,
  // then bind the names its final RETURN projects.
  const ast::RegularQuery& query = *call.query;
  // A full copy, because the subquery runs directly in scope_ and its WITHs may drop names or
  // change their lists.
  Scope before = scope_;
  if (dialect_ == parser::Dialect::Neo4j) {
    // Neo4j: the subquery sees only what it imports, by a list, by (*), or
    // without a list through the WITH it begins with.
    const auto* multi = std::get_if<ast::MultiPartQuery>(&query.query);
    // True when the first part has no clause ahead of its WITH, as in `CALL { WITH n MATCH ... }`.
    // The outer scope is then left whole so the WITH can read from it, and validate_with narrows
    // it to what is imported.
    const bool leading_with = multi && !multi->parts.empty() &&
                              multi->parts[0].reading_clauses.empty() &&
                              multi->parts[0].updating_clauses.empty();
    if (call.imports) {
      Scope imported;
      for (const std::string& name : *call.imports) {
        // An imported name that the outer scope lacks is left out, so uses of it inside the
        // subquery are reported as unbound. The others bring their lists along.
        if (auto it = scope_.find(name); it != scope_.end()) imported.emplace(name, it->second);
      }
      scope_ = std::move(imported);
    } else if (!call.import_all && !leading_with) {
      // No import of any form: outer variables used inside are then reported as unbound. They
      // return to the scope once the subquery has been walked.
      scope_.clear();
    }
  }
  validate_regular_query(query);
  for (auto& [name, list] : before) {
    // Only missing names are put back; one that is still bound keeps the list the subquery left it
    // with. Moving from `before` is fine because this is its last use.
    if (scope_.find(name) == scope_.end()) scope_.emplace(name, std::move(list));
  }
  const ast::ReturnClause* ret = final_return(query.query);
  const ast::Vec<ast::ReturnItem>* items = ret ? return_item_list(*ret) : nullptr;
  // Without an explicit list there are no columns to bind by name, and the scope stays as merged
  // above.
  if (!items) return;
  for (const ast::ReturnItem& item : *items) {
    const std::string* name = projection_name(item);
    if (!name) continue;
    Scope::Names list = projected_list(item);
    scope_.insert_or_assign(*name, std::move(list));
  }
}

void SemanticValidator::validate_updating_clause(const ast::UpdatingClause& clause) {
  const bool neo4j = dialect_ == parser::Dialect::Neo4j;
  std::visit(Overloaded{
                 [&](const ast::Create& create) {
                   for (const ast::PatternPart& part : create.pattern) {
                     validate_pattern_element(part.element);
                     if (neo4j) validate_property_values(part.element);
                   }
                 },
                 [&](const ast::Merge& merge) {
                   validate_pattern_element(merge.part.element);
                   // Outside this dialect only the pattern of a MERGE is checked, and its ON MATCH
                   // and ON CREATE items are not walked.
                   if (!neo4j) return;
                   validate_property_values(merge.part.element);
                   for (const auto& items : merge.on_match) {
                     for (const ast::SetItem& item : items) validate_set_item(item);
                   }
                   for (const auto& items : merge.on_create) {
                     for (const ast::SetItem& item : items) validate_set_item(item);
                   }
                 },
                 [&](const ast::Set& set) {
                   for (const ast::SetItem& item : set.items) validate_set_item(item);
                 },
                 [&](const ast::Remove& remove) {
                   for (const ast::RemoveItem& item : remove.items) {
                     std::visit(Overloaded{
                                    [&](const ast::PropertyExpr& prop) {
                                      validate_property_access(prop.variable, prop.keys,
                                                               &prop.key_spans);
                                    },
                                    [&](const ast::RemoveLabels& labels) {
                                      check_remove_labels(labels.labels, &labels.label_spans);
                                    },
                                },
                                item);
                   }
                 },
                 [&](const ast::Delete& del) {
                   for (const ast::Expr& expr : del.exprs) {
                     check_aggregate(expr, "DELETE");
                     validate_expr(expr);
                   }
                 },
                 [&](const Box<ast::Foreach>& foreach) {
                   // The list is checked before the loop variable is bound, so in `FOREACH (x IN x
                   // | ...)` the second x has to come from outside.
                   validate_expr(foreach->list);
                   bool bound_here = bind_if_unbound(foreach->variable);
                   // The body's clauses are checked, but bind nothing.
                   for (const ast::UpdatingClause& inner : foreach->body)
                     validate_updating_clause(inner);
                   // Erases only a variable this FOREACH introduced. A nested FOREACH that reuses
                   // the name finds it bound and leaves the erasing to the outer one.
                   if (bound_here) scope_.erase(foreach->variable);
                 },
             },
             clause);
}

void SemanticValidator::validate_set_item(const ast::SetItem& item) {
  std::visit(Overloaded{
                 [&](const ast::SetProperty& set) {
                   // The base variable of a SET property is stored as a plain name rather than an
                   // expression, so validate_expr does not reach it and its binding needs a check
                   // of its own.
                   if (dialect_ == parser::Dialect::Neo4j) check_bound(set.property);
                   validate_property_access(set.property.variable, set.property.keys,
                                            &set.property.key_spans);
                   check_aggregate(set.value, "SET");
                   validate_expr(set.value);
                 },
                 [&](const ast::SetLabels& set) { check_set_labels(set.labels, &set.label_spans); },
                 [&](const auto& set) {  // n = map, n += map
                   check_aggregate(set.value, "SET");
                   validate_expr(set.value);
                 },
             },
             item);
}

void SemanticValidator::check_bound(const ast::PropertyExpr& property) {
  const std::string& name = property.variable;
  // The rest of the method only works out where to point the error.
  if (scope_.find(name) != scope_.end()) return;
  // The variable stands before the dot of the first key.
  std::optional<ByteRange> span;
  if (!property.key_spans.empty() && property.key_spans[0].begin <= text_.size()) {
    // Steps back from the first key over dots and spaces to the end of the variable. In `SET
    // n.age` the key begins at 6, the walk stops at 5, and the one-letter name gives the range 4
    // to 5.
    size_t end = property.key_spans[0].begin;
    while (end > 0 && (text_[end - 1] == '.' || text_[end - 1] == ' ')) --end;
    // The size test keeps the subtraction from wrapping below zero, and the comparison confirms
    // that the name really stands there. With anything else before the dot, such as a line break,
    // the error is reported without a range.
    if (end >= name.size() && text_.substr(end - name.size(), name.size()) == name) {
      span = ByteRange{static_cast<uint32_t>(end - name.size()), static_cast<uint32_t>(end)};
    }
  }
  push_error(DiagnosticCode::UnboundVariable, "Variable '" + name + "' is not bound in this scope",
             std::nullopt, span);
}

void SemanticValidator::validate_property_values(const ast::PatternElement& element) {
  const auto values = [&](const std::optional<ast::MapOrParam>& properties) {
    if (!properties) return;
    // Properties given as a parameter have no expressions to walk, so only a literal map is
    // entered.
    if (const auto* map = std::get_if<ast::ExprMap>(&*properties)) {
      for (const auto& entry : map->entries) validate_expr(entry.second);
    }
  };
  values(element.start.properties);
  for (const auto& [rel, node] : element.chain) {
    values(rel.properties);
    values(node.properties);
  }
}

// ---------------------------------------------------------------------------
// Expressions.

template <typename T>
void SemanticValidator::walk_family(const T& e) {
  // The branch is chosen at compile time for each expression type without a handler of its own in
  // validate_expr. A new type that has children but belongs to none of these families would
  // compile and be treated as a leaf, its children unvisited.
  if constexpr (ast::is_binary_v<T>) {
    validate_expr(*e.left);
    validate_expr(*e.right);
  } else if constexpr (ast::is_unary_v<T>) {
    validate_expr(*e.expr);
  } else if constexpr (ast::is_quantifier_v<T>) {
    // The list lies outside the variable's reach, so it is checked before the variable is bound;
    // the predicate is checked while it is bound.
    validate_expr(*e.list);
    bool bound_here = bind_if_unbound(e.variable);
    if (e.predicate) validate_expr(**e.predicate);
    if (bound_here) scope_.erase(e.variable);
  }
  // Integer, Float, String, Boolean, Null, Parameter, CountStar: nothing.
}

void SemanticValidator::validate_expr(const ast::Expr& expr) {
  std::visit(Overloaded{
                 [this](const ast::List& e) {
                   for (const ast::Expr& item : e.items) validate_expr(item);
                 },
                 [this](const ast::Map& e) {
                   for (const auto& entry : e.map.entries) validate_expr(entry.second);
                 },
                 [this](const ast::Variable& e) {
                   // Each unbound use is reported at its own position, and the name is not added
                   // afterwards, so a variable used twice gives two errors.
                   if (scope_.find(e.name) == scope_.end()) {
                     push_error(DiagnosticCode::UnboundVariable,
                                "Variable '" + e.name + "' is not bound in this scope",
                                std::nullopt, byte_range(e.span));
                   }
                 },
                 [this](const ast::Property& e) {
                   // For `n.address.city` the outer property stands on another property and is
                   // skipped here; the recursion below then reaches `n.address` and checks
                   // "address" against n. The same recursion reports n if it is unbound.
                   if (const auto* var = e.expr->get_if<ast::Variable>()) {
                     // Only the key next to the variable is checked against the schema.
                     check_property_keys(var->name, std::span(&e.key, 1),
                                         std::span(&e.key_span, 1));
                   }
                   validate_expr(*e.expr);
                 },
                 [this](const ast::Index& e) {
                   validate_expr(*e.expr);
                   validate_expr(*e.index);
                 },
                 [this](const ast::Slice& e) {
                   validate_expr(*e.expr);
                   if (e.start) validate_expr(**e.start);
                   if (e.end) validate_expr(**e.end);
                 },
                 [this](const ast::FunctionCall& e) {
                   check_function_call(e);
                   for (size_t i = 0; i < e.args.size(); ++i) {
                     // An argument that is_word_argument accepts is not walked, so a bare name in
                     // that place is not looked up in the scope and cannot be reported as unbound.
                     if (!is_word_argument(e, i)) validate_expr(e.args[i]);
                   }
                 },
                 [this](const ast::Case& e) {
                   if (e.subject) validate_expr(**e.subject);
                   for (const auto& [when, then] : e.whens) {
                     validate_expr(when);
                     validate_expr(then);
                   }
                   if (e.else_expr) validate_expr(**e.else_expr);
                 },
                 [this](const ast::ListComprehension& e) {
                   validate_expr(*e.list);
                   // When the name is already bound outside, the predicate and projection see it
                   // with its outer list, and it survives the comprehension.
                   bool bound_here = bind_if_unbound(e.variable);
                   if (e.predicate) validate_expr(**e.predicate);
                   if (e.projection) validate_expr(**e.projection);
                   if (bound_here) scope_.erase(e.variable);
                 },
                 [this](const ast::Reduce& e) {
                   // Neither the initial value nor the list can see the accumulator or the loop
                   // variable, so both are checked before these are bound.
                   validate_expr(*e.init);
                   validate_expr(*e.list);
                   // If both names are the same, the first call returns true and the second false,
                   // so the name is erased exactly once.
                   bool acc_here = bind_if_unbound(e.accumulator);
                   bool var_here = bind_if_unbound(e.variable);
                   validate_expr(*e.expr);
                   if (acc_here) scope_.erase(e.accumulator);
                   if (var_here) scope_.erase(e.variable);
                 },
                 [this](const ast::ShortestPath& e) { validate_pattern_element(*e.element); },
                 [this](const ast::PatternComprehension& e) { walk_pattern_comprehension(e); },
                 [this](const ast::Exists& e) { walk_exists(*e.subquery); },
                 [this](const ast::CountSubquery& e) { walk_expression_subquery(*e.query); },
                 [this](const ast::CollectSubquery& e) { walk_expression_subquery(*e.query); },
                 [this](const ast::LabelPredicate& e) {
                   validate_expr(*e.expr);
                   check_label_predicate(e);
                 },
                 [this](const ast::PatternPredicate& e) { walk_pattern_predicate(*e.element); },
                 [this](const ast::MapProjection& e) { walk_map_projection(e); },
                 [this](const ast::TypePredicate& e) { validate_expr(*e.expr); },
                 [this](const auto& e) { walk_family(e); },
             },
             expr.value);
}

// The scope-saving kinds live out of line so that their saved scope does not
// enlarge the frame of every expression level.
void SemanticValidator::walk_pattern_comprehension(const ast::PatternComprehension& e) {
  // Erasing the new names afterwards would not be enough: a pattern that mentions an outer
  // variable with another label widens that variable's list. Only the saved copy undoes that as
  // well.
  Scope saved = scope_;
  if (e.variable) bind_empty(*e.variable);  // [p = (a)-->(b) | p]
  // Bindings come before the checks, so expressions in the predicate and projection find the names
  // the pattern introduces.
  collect_element_bindings(*e.element);
  validate_pattern_element(*e.element);
  if (e.predicate) validate_expr(**e.predicate);
  validate_expr(*e.projection);
  scope_ = std::move(saved);
}

void SemanticValidator::walk_exists(const ast::ExistsSubquery& subquery) {
  Scope saved = scope_;
  // EXISTS holds either a bare pattern, handled like that of a MATCH without a WHERE, or a whole
  // query with clauses of its own. Both may change the scope, so the copy above covers either
  // form.
  if (const auto* pattern = std::get_if<ast::Pattern>(&subquery.value)) {
    collect_pattern_bindings(*pattern);
    for (const ast::PatternPart& part : *pattern) validate_pattern_element(part.element);
  } else {
    validate_regular_query(std::get<ast::RegularQuery>(subquery.value));
  }
  scope_ = std::move(saved);
}

void SemanticValidator::walk_pattern_predicate(const ast::PatternElement& element) {
  // Sees the outer variables; a name it introduces stays inside.
  Scope saved = scope_;
  // An outer `n` mentioned here with a further label has that label added to its list for the
  // duration of the check, which the restored copy then takes back.
  collect_element_bindings(element);
  validate_pattern_element(element);
  scope_ = std::move(saved);
}

void SemanticValidator::walk_map_projection(const ast::MapProjection& e) {
  using Kind = ast::MapProjectionItem::Kind;
  // The projected variable is a plain name here, not an expression, so it is looked up directly.
  // The items are still checked when it is unbound.
  if (scope_.find(e.variable) == scope_.end()) {
    push_error(DiagnosticCode::UnboundVariable,
               "Variable '" + e.variable + "' is not bound in this scope", std::nullopt);
  }
  for (const ast::MapProjectionItem& item : e.items) {
    switch (item.kind) {
      case Kind::Property:
        // p {.name} reads p.name.
        check_property_keys(e.variable, std::span(&item.key, 1), {});
        break;
      case Kind::Variable:
        // A bare name among the items, as in `p {.name, other}`, refers to a variable of the
        // surrounding scope rather than to a property of p.
        if (scope_.find(item.key) == scope_.end()) {
          push_error(DiagnosticCode::UnboundVariable,
                     "Variable '" + item.key + "' is not bound in this scope", std::nullopt);
        }
        break;
      case Kind::Entry:
        // Only the value is an expression: in `p {age: p.years + 1}` the sum is walked, while the
        // key `age` is just a label in the result.
        if (item.value) validate_expr(**item.value);
        break;
      case Kind::AllProperties: break;
    }
  }
}

void SemanticValidator::walk_expression_subquery(const ast::RegularQuery& query) {
  // COUNT and COLLECT subqueries start from the outer variables, but a WITH inside replaces the
  // scope outright. The copy brings the enclosing expression's names back and drops what the
  // subquery bound, unlike a CALL, whose columns stay visible.
  Scope saved = scope_;
  validate_regular_query(query);
  scope_ = std::move(saved);
}

}  // namespace graphwarden::validator
