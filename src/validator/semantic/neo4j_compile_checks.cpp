// The compile-time rules of Neo4j that go beyond names and schema. A walk of
// its own keeps, for every variable in scope, what it holds as far as the
// query shows (a node, a relationship, a path, a value of a known type, or
// unknown) and reports only what is certain: an unknown type raises nothing.
#include "validator/semantic/neo4j_compile_checks.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {
namespace {

namespace ast = parser::ast;

enum class Kind : uint8_t {
  Unknown, Node, Rel, RelList, Path, Null, Bool, Int, Float, String, List, Map
};

struct Type {
  Kind kind = Kind::Unknown;
  Kind elem = Kind::Unknown;  // lists: the kind of every item, when known
};

std::string_view kind_text(Kind k) {
  switch (k) {
    case Kind::Node: return "a node";
    case Kind::Rel: return "a relationship";
    case Kind::RelList: return "a list of relationships";
    case Kind::Path: return "a path";
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Int: return "an integer";
    case Kind::Float: return "a float";
    case Kind::String: return "a string";
    case Kind::List: return "a list";
    case Kind::Map: return "a map";
    case Kind::Unknown: break;
  }
  return "a value";
}

bool is_value(Kind k) {
  return k == Kind::Bool || k == Kind::Int || k == Kind::Float || k == Kind::String ||
         k == Kind::List || k == Kind::Map;
}
bool is_graph(Kind k) {
  return k == Kind::Node || k == Kind::Rel || k == Kind::RelList || k == Kind::Path;
}
bool is_number(Kind k) { return k == Kind::Int || k == Kind::Float; }

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool is_aggregate_name(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kNames = {
      "count", "collect", "sum", "avg", "min", "max",
      "stdev", "stdevp", "percentilecont", "percentiledisc"};
  return std::any_of(kNames.begin(), kNames.end(),
                     [&](std::string_view n) { return iequal(n, name); });
}

// The graph functions and what their one argument must be.
struct GraphFunction {
  std::string_view name;
  std::string_view expects;
  bool (*accepts)(Kind);
  Type result;
};
bool accepts_node(Kind k) { return k == Kind::Node; }
bool accepts_rel(Kind k) { return k == Kind::Rel; }
bool accepts_path(Kind k) { return k == Kind::Path; }
bool accepts_string_or_list(Kind k) {
  return k == Kind::String || k == Kind::List || k == Kind::RelList;
}
bool accepts_entity(Kind k) { return k == Kind::Node || k == Kind::Rel; }
bool accepts_entity_or_map(Kind k) { return k == Kind::Node || k == Kind::Rel || k == Kind::Map; }
const GraphFunction kGraphFunctions[] = {
    {"labels", "a node", accepts_node, {Kind::List, Kind::String}},
    {"type", "a relationship", accepts_rel, {Kind::String, Kind::Unknown}},
    {"properties", "a node, a relationship or a map", accepts_entity_or_map, {Kind::Map, Kind::Unknown}},
    {"keys", "a node, a relationship or a map", accepts_entity_or_map, {Kind::List, Kind::String}},
    {"nodes", "a path", accepts_path, {Kind::List, Kind::Node}},
    {"relationships", "a path", accepts_path, {Kind::List, Kind::Rel}},
    {"startNode", "a relationship", accepts_rel, {Kind::Node, Kind::Unknown}},
    {"endNode", "a relationship", accepts_rel, {Kind::Node, Kind::Unknown}},
    {"length", "a path", accepts_path, {Kind::Int, Kind::Unknown}},
    {"size", "a string or a list", accepts_string_or_list, {Kind::Int, Kind::Unknown}},
    {"id", "a node or a relationship", accepts_entity, {Kind::Int, Kind::Unknown}},
    {"elementId", "a node or a relationship", accepts_entity, {Kind::String, Kind::Unknown}},
};

// Whether a SKIP or LIMIT expression reads a variable.
bool reads_variable(const ast::Expr& expr) {
  return std::visit(
      [](const auto& e) -> bool {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ast::Variable>) {
          return true;
        } else if constexpr (std::is_same_v<T, ast::Property>) {
          return reads_variable(*e.expr);
        } else if constexpr (ast::is_binary_v<T>) {
          return reads_variable(*e.left) || reads_variable(*e.right);
        } else if constexpr (ast::is_unary_v<T>) {
          return reads_variable(*e.expr);
        } else if constexpr (std::is_same_v<T, ast::FunctionCall>) {
          return std::any_of(e.args.begin(), e.args.end(),
                             [](const ast::Expr& a) { return reads_variable(a); });
        } else {
          return false;
        }
      },
      expr.value);
}

const std::string* projection_name(const ast::ReturnItem& item) {
  if (item.alias) return &*item.alias;
  if (const auto* var = item.expr.get_if<ast::Variable>()) return &var->name;
  return nullptr;
}

using Scope = std::unordered_map<std::string, Type>;

class CompileChecker {
 public:
  explicit CompileChecker(std::vector<ValidationDiagnostic>& out) : out_(out) {}

  // The column names of the query's result, when all are known.
  std::optional<std::vector<std::string>> regular_query(const ast::RegularQuery& query,
                                                         const Scope& outer) {
    Scope scope = outer;
    std::optional<std::vector<std::string>> first = single_query(query.query, scope);
    for (const ast::UnionPart& branch : query.unions) {
      Scope branch_scope = outer;
      std::optional<std::vector<std::string>> columns = single_query(branch.query, branch_scope);
      if (first && columns && !same_columns(*first, *columns)) {
        error(DiagnosticCode::DifferentColumnsInUnion,
              "All parts of a UNION must return the same column names: " + join(*first) +
                  " and " + join(*columns) + " differ; alias the columns alike with AS");
      }
    }
    return first;
  }

 private:
  static bool same_columns(std::vector<std::string> a, std::vector<std::string> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
  }
  static std::string join(const std::vector<std::string>& names) {
    std::string out = "(";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      out += names[i];
    }
    return out + ")";
  }

  // `at`: the text the finding is about, where the tree recorded it.
  void error(DiagnosticCode code, std::string message, ast::SourceSpan at = {}) {
    ValidationDiagnostic d{code, Severity::Error, std::move(message), std::nullopt, {}};
    if (at.known()) d.span = ByteRange{at.begin, at.end};
    out_.push_back(std::move(d));
  }

  std::optional<std::vector<std::string>> single_query(const ast::SingleQuery& query,
                                                       Scope& scope) {
    if (const auto* single = std::get_if<ast::SinglePartQuery>(&query)) {
      clauses(single->reading_clauses, single->updating_clauses, scope);
      if (single->return_clause) return return_clause(*single->return_clause, scope);
      return std::nullopt;
    }
    const auto& multi = std::get<ast::MultiPartQuery>(query);
    for (const ast::QueryPart& part : multi.parts) {
      clauses(part.reading_clauses, part.updating_clauses, scope);
      with_clause(part.with, scope);
    }
    clauses(multi.reading_clauses, multi.updating_clauses, scope);
    if (multi.return_clause) return return_clause(*multi.return_clause, scope);
    return std::nullopt;
  }

  void clauses(const std::vector<ast::ReadingClause>& reading,
               const std::vector<ast::UpdatingClause>& updating, Scope& scope) {
    for (const ast::ReadingClause& clause : reading) reading_clause(clause, scope);
    for (const ast::UpdatingClause& clause : updating) updating_clause(clause, scope);
  }

  // ---------------------------------------------------------------------------
  // Patterns.

  void check_param_map(const std::optional<ast::MapOrParam>& properties, std::string_view clause) {
    if (properties && std::holds_alternative<ast::Param>(*properties)) {
      error(DiagnosticCode::InvalidParameterUse,
            "A parameter cannot stand for the whole property map in " + std::string(clause) +
                ": write the properties one by one, e.g. (n {name: $name}), or match first "
                "and filter with WHERE n = $param");
    }
  }

  void check_map_values(const std::optional<ast::MapOrParam>& properties, Scope& scope) {
    if (!properties) return;
    if (const auto* map = std::get_if<ast::ExprMap>(&*properties)) {
      for (const auto& entry : map->entries) expr(entry.second, scope);
    }
  }

  void conflict(const std::string& name, Kind was, Kind now) {
    error(DiagnosticCode::VariableTypeConflict,
          "Variable '" + name + "' is " + std::string(kind_text(was)) +
              " and cannot also be used as " + std::string(kind_text(now)) +
              ": give each node, relationship and path its own name");
  }

  void already_bound(const std::string& name, std::string_view what) {
    error(DiagnosticCode::VariableAlreadyBound,
          "Variable '" + name + "' is already bound" + std::string(what) +
              ": use a new name, or refer to the bound one without redeclaring it");
  }

  static Kind lookup(const Scope& scope, const Scope& local, const std::string& name) {
    if (auto it = local.find(name); it != local.end()) return it->second.kind;
    if (auto it = scope.find(name); it != scope.end()) return it->second.kind;
    return Kind::Null;  // "not bound": callers test with `bound`
  }
  static bool bound(const Scope& scope, const Scope& local, const std::string& name) {
    return local.count(name) || scope.count(name);
  }

  void match_clause(const ast::Match& match, Scope& scope) {
    Scope local;
    path_parts_.clear();
    for (const ast::PatternPart& part : match.pattern) {
      if (part.variable) {
        if (bound(scope, local, *part.variable)) {
          already_bound(*part.variable, "; a path variable must be new in MATCH");
        }
      }
    }
    for (size_t i = 0; i < match.pattern.size(); ++i) {
      const ast::PatternPart& part = match.pattern[i];
      if (part.variable && !bound(scope, local, *part.variable)) {
        local[*part.variable] = Type{Kind::Path};
        path_parts_[*part.variable] = i;
      }
    }
    for (size_t i = 0; i < match.pattern.size(); ++i) {
      current_part_ = i;
      const ast::PatternElement& element = match.pattern[i].element;
      match_node(element.start, scope, local);
      for (const auto& [rel, node] : element.chain) {
        match_rel(rel, scope, local);
        match_node(node, scope, local);
      }
    }
    for (auto& [name, type] : local) scope[name] = type;
    if (match.where_clause) predicate(*match.where_clause, scope);
  }

  void match_node(const ast::NodePattern& node, Scope& scope, Scope& local) {
    check_param_map(node.properties, "MATCH");
    check_map_values(node.properties, scope);
    if (!node.variable) return;
    const std::string& name = *node.variable;
    if (bound(scope, local, name)) {
      Kind was = lookup(scope, local, name);
      if (was == Kind::Path && named_later_path(name)) {
        already_bound(name, " as the path of this pattern");
        return;
      }
      if (was != Kind::Unknown && was != Kind::Node && was != Kind::Null) conflict(name, was, Kind::Node);
      return;
    }
    local[name] = Type{Kind::Node};
  }

  void match_rel(const ast::RelationshipPattern& rel, Scope& scope, Scope& local) {
    check_param_map(rel.properties, "MATCH");
    check_map_values(rel.properties, scope);
    if (!rel.variable) return;
    const std::string& name = *rel.variable;
    const Kind now = rel.range ? Kind::RelList : Kind::Rel;
    if (bound(scope, local, name)) {
      Kind was = lookup(scope, local, name);
      if (was == Kind::Path && named_later_path(name)) {
        already_bound(name, " as the path of this pattern");
        return;
      }
      const bool list_ok = rel.range && was == Kind::List;  // -[rs*]-> with a bound list
      if (was != Kind::Unknown && was != Kind::Null && was != Kind::Rel && was != Kind::RelList &&
          !list_ok) {
        conflict(name, was, now);
      }
      return;
    }
    local[name] = Type{now};
  }

  // CREATE (`merge` false) or MERGE: new relationships need one type, no
  // length, a direction (CREATE), and no name bound before.
  void create_part(const ast::PatternPart& part, bool merge, Scope& scope, Scope& local) {
    const std::string_view clause = merge ? "MERGE" : "CREATE";
    if (part.variable) {
      if (bound(scope, local, *part.variable)) {
        already_bound(*part.variable, "; " + std::string(clause) + " needs a new path variable");
      }
    }
    const ast::PatternElement& element = part.element;
    create_node(element.start, element.chain.empty(), clause, scope, local);
    if (merge) check_param_map(element.start.properties, "MERGE");
    for (const auto& [rel, node] : element.chain) {
      check_map_values(rel.properties, scope);
      if (merge) check_param_map(rel.properties, "MERGE");
      if (rel.type_expression || rel.rel_types.size() != 1) {
        error(DiagnosticCode::NoSingleRelationshipType,
              std::string(clause) + " needs exactly one type on every relationship it creates, "
                                    "e.g. -[:KNOWS]->; alternatives such as :A|B and a missing "
                                    "type are only for MATCH",
              rel.span);
      }
      if (!merge && rel.direction == ast::Direction::Undirected) {
        error(DiagnosticCode::RequiresDirectedRelationship,
              "CREATE needs a direction on every relationship: write (a)-[:R]->(b) or "
              "(a)<-[:R]-(b)",
              rel.span);
      }
      if (rel.range) {
        error(DiagnosticCode::CreatingVarLength,
              std::string(clause) + " cannot create a variable-length relationship: write each "
                                    "relationship of the path out, without *",
              rel.span);
      }
      if (rel.variable) {
        if (bound(scope, local, *rel.variable)) {
          already_bound(*rel.variable, "; " + std::string(clause) +
                                           " creates a new relationship and needs a new name");
        } else {
          local[*rel.variable] = Type{Kind::Rel};
        }
      }
      create_node(node, false, clause, scope, local);
      if (merge) check_param_map(node.properties, "MERGE");
    }
    if (part.variable) local[*part.variable] = Type{Kind::Path};
  }

  void create_node(const ast::NodePattern& node, bool alone, std::string_view clause,
                   Scope& scope, Scope& local) {
    check_map_values(node.properties, scope);
    if (!node.variable) return;
    const std::string& name = *node.variable;
    if (!bound(scope, local, name)) {
      local[name] = Type{Kind::Node};
      return;
    }
    Kind was = lookup(scope, local, name);
    if (was != Kind::Unknown && was != Kind::Node && was != Kind::Null) {
      conflict(name, was, Kind::Node);
    } else if (!node.labels.empty() || node.label_expression || node.properties || alone) {
      already_bound(name, "; " + std::string(clause) +
                              " can only refer to a bound node by its bare name inside a "
                              "relationship pattern, without labels or properties");
    }
  }

  // ---------------------------------------------------------------------------
  // Clauses.

  void bind_new(const std::string& name, Type type, Scope& scope, std::string_view clause) {
    if (scope.count(name)) already_bound(name, "; " + std::string(clause) + " needs a new name");
    scope[name] = type;
  }

  void reading_clause(const ast::ReadingClause& clause, Scope& scope) {
    if (const auto* match = std::get_if<ast::Match>(&clause)) {
      match_clause(*match, scope);
    } else if (const auto* unwind = std::get_if<ast::Unwind>(&clause)) {
      Type list = expr(unwind->expr, scope);
      Type item = list.kind == Kind::List ? Type{list.elem} : Type{};
      bind_new(unwind->variable, item, scope, "UNWIND ... AS");
    } else if (const auto* call = std::get_if<ast::InQueryCall>(&clause)) {
      for (const ast::Expr& arg : call->args) {
        if (contains_aggregate(arg)) {
          error(DiagnosticCode::InvalidAggregation,
                "An aggregate cannot be a procedure argument: aggregate in a WITH first, "
                "then pass the result",
                arg.span);
        }
        expr(arg, scope);
      }
      for (const ast::YieldItem& item : call->yield_items) {
        bind_new(item.variable, Type{}, scope, "YIELD");
      }
      if (call->where_clause) expr(*call->where_clause, scope);
    } else if (const auto* sub = std::get_if<ast::CallSubquery>(&clause)) {
      // The subquery sees what it imports; names it does not import read as
      // unknown, so that nothing is claimed about them.
      Scope inner = scope;
      if (!sub->import_all) {
        for (auto& [name, type] : inner) type = Type{};
        if (sub->imports) {
          for (const std::string& name : *sub->imports) {
            if (auto it = scope.find(name); it != scope.end()) inner[name] = it->second;
          }
        }
      }
      std::optional<std::vector<std::string>> columns = regular_query(*sub->query, inner);
      if (columns) {
        for (const std::string& name : *columns) scope[name] = Type{};
      }
    } else if (const auto* load = std::get_if<ast::LoadCsv>(&clause)) {
      expr(load->source, scope);
      bind_new(load->variable, Type{}, scope, "LOAD CSV ... AS");
    }
  }

  void updating_clause(const ast::UpdatingClause& clause, Scope& scope) {
    if (const auto* create = std::get_if<ast::Create>(&clause)) {
      Scope local;
      for (const ast::PatternPart& part : create->pattern) create_part(part, false, scope, local);
      for (auto& [name, type] : local) scope[name] = type;
    } else if (const auto* merge = std::get_if<ast::Merge>(&clause)) {
      Scope local;
      create_part(merge->part, true, scope, local);
      for (auto& [name, type] : local) scope[name] = type;
      for (const auto& items : merge->on_match) set_items(items, scope);
      for (const auto& items : merge->on_create) set_items(items, scope);
    } else if (const auto* set = std::get_if<ast::Set>(&clause)) {
      set_items(set->items, scope);
    } else if (const auto* del = std::get_if<ast::Delete>(&clause)) {
      for (const ast::Expr& e : del->exprs) {
        Kind k = expr(e, scope).kind;
        if (is_value(k) && k != Kind::List) {
          wrong_operand("DELETE", k, "a node, a relationship or a path");
        }
      }
    } else if (const auto* foreach = std::get_if<Box<ast::Foreach>>(&clause)) {
      Type list = expr((*foreach)->list, scope);
      Scope inner = scope;
      inner[(*foreach)->variable] = list.kind == Kind::List ? Type{list.elem} : Type{};
      for (const ast::UpdatingClause& body : (*foreach)->body) updating_clause(body, inner);
    }
  }

  void set_items(const std::vector<ast::SetItem>& items, Scope& scope) {
    for (const ast::SetItem& item : items) {
      std::visit(
          [&](const auto& s) {
            if constexpr (requires { s.value; }) expr(s.value, scope);
          },
          item);
    }
  }

  void pagination(const std::optional<ast::Expr>& e, std::string_view clause, Scope& scope) {
    if (!e) return;
    const ast::Expr* inner = &*e;
    bool negative = false;
    if (const auto* neg = inner->get_if<ast::Negate>()) {
      if (const auto* i = neg->expr->get_if<ast::Integer>()) negative = i->value > 0;
    } else if (const auto* i = inner->get_if<ast::Integer>()) {
      negative = i->value < 0;
    }
    if (negative) {
      error(DiagnosticCode::NegativeIntegerArgument,
            std::string(clause) + " needs a count of zero or more, not a negative number",
            e->span);
    } else if (reads_variable(*e)) {
      error(DiagnosticCode::NonConstantExpression,
            std::string(clause) + " cannot read a variable: give a literal, a parameter or an "
                                  "expression of them, e.g. " + std::string(clause) + " $count",
            e->span);
    }
    expr(*e, scope);
  }

  // Aggregation rules of one projection; returns whether it aggregates.
  bool projection_aggregation(const std::vector<ast::ReturnItem>& items,
                              const std::optional<std::vector<ast::SortItem>>& order_by,
                              std::string_view clause) {
    const bool aggregates = std::any_of(items.begin(), items.end(), [](const ast::ReturnItem& i) {
      return contains_aggregate(i.expr);
    });
    if (order_by && !aggregates) {
      for (const ast::SortItem& sort : *order_by) {
        if (contains_aggregate(sort.expr)) {
          error(DiagnosticCode::InvalidAggregation,
                "ORDER BY of a " + std::string(clause) +
                    " that does not aggregate cannot use an aggregate: compute it as an item of "
                    "the " + std::string(clause) + " with an alias, then order by the alias",
                sort.expr.span);
          break;
        }
      }
    }
    return aggregates;
  }

  void projection_items(const std::vector<ast::ReturnItem>& items, Scope& scope, bool with,
                        Scope& projected) {
    for (const ast::ReturnItem& item : items) {
      Type type = expr(item.expr, scope);
      const std::string* name = projection_name(item);
      if (!name) {
        if (with) {
          error(DiagnosticCode::NoExpressionAlias,
                "An expression in WITH needs a name: write WITH expression AS name",
                item.expr.span);
        }
        continue;
      }
      projected[*name] = type;
    }
  }

  void with_clause(const ast::WithClause& with, Scope& scope) {
    Scope projected;
    projection_items(with.items, scope, /*with=*/true, projected);
    const bool aggregates = projection_aggregation(with.items, with.order_by, "WITH");
    Scope after = with.items.empty() ? scope : projected;
    (void)aggregates;
    Scope seen = after;
    for (const auto& [name, type] : scope) seen.emplace(name, type);
    if (with.order_by) {
      for (const ast::SortItem& sort : *with.order_by) expr(sort.expr, seen);
    }
    pagination(with.skip, "SKIP", seen);
    pagination(with.limit, "LIMIT", seen);
    if (with.where_clause) predicate(*with.where_clause, seen);
    scope = std::move(after);
  }

  std::optional<std::vector<std::string>> return_clause(const ast::ReturnClause& ret,
                                                        Scope& scope) {
    const auto* list = std::get_if<ast::ReturnItemList>(&ret.items);
    if (!list) return std::nullopt;
    if (list->items.empty() && scope.empty()) {
      error(DiagnosticCode::NoVariablesInScope,
            "RETURN * has no variables to return: name the values to return instead");
    }
    Scope projected;
    projection_items(list->items, scope, /*with=*/false, projected);
    projection_aggregation(list->items, ret.order_by, "RETURN");
    Scope seen = projected;
    for (const auto& [name, type] : scope) seen.emplace(name, type);
    if (ret.order_by) {
      for (const ast::SortItem& sort : *ret.order_by) expr(sort.expr, seen);
    }
    pagination(ret.skip, "SKIP", seen);
    pagination(ret.limit, "LIMIT", seen);
    if (list->items.empty()) return std::nullopt;
    std::vector<std::string> columns;
    for (const ast::ReturnItem& item : list->items) {
      const std::string* name = projection_name(item);
      if (!name) return std::nullopt;
      columns.push_back(*name);
    }
    return columns;
  }

  // ---------------------------------------------------------------------------
  // Expressions: the type where it is certain, checking on the way.

  void predicate(const ast::Expr& e, Scope& scope) {
    Kind k = expr(e, scope).kind;
    if ((is_value(k) && k != Kind::Bool) || is_graph(k)) wrong_operand("WHERE", k, "a boolean");
  }

  void wrong_operand(std::string_view op, Kind got, std::string_view expects) {
    error(DiagnosticCode::InvalidArgumentType,
          std::string(op) + " expects " + std::string(expects) + ", not " +
              std::string(kind_text(got)));
  }

  template <typename F>
  void scoped(const std::string& name, Type type, Scope& scope, F&& body) {
    auto it = scope.find(name);
    std::optional<Type> saved;
    if (it != scope.end()) saved = it->second;
    scope[name] = type;
    body();
    if (saved) {
      scope[name] = *saved;
    } else {
      scope.erase(name);
    }
  }

  Type expr(const ast::Expr& e, Scope& scope) {
    return std::visit([&](const auto& x) { return walk(x, scope); }, e.value);
  }

  template <typename T>
  Type walk(const T& e, Scope& scope) {
    if constexpr (std::is_same_v<T, ast::Integer>) {
      return {Kind::Int};
    } else if constexpr (std::is_same_v<T, ast::Float>) {
      return {Kind::Float};
    } else if constexpr (std::is_same_v<T, ast::String>) {
      return {Kind::String};
    } else if constexpr (std::is_same_v<T, ast::Boolean>) {
      return {Kind::Bool};
    } else if constexpr (std::is_same_v<T, ast::Null>) {
      return {Kind::Null};
    } else if constexpr (std::is_same_v<T, ast::List>) {
      std::optional<Kind> elem;
      bool uniform = true;
      for (const ast::Expr& item : e.items) {
        Kind k = expr(item, scope).kind;
        if (!elem) {
          elem = k;
        } else if (*elem != k) {
          uniform = false;
        }
      }
      return {Kind::List, uniform && elem ? *elem : Kind::Unknown};
    } else if constexpr (std::is_same_v<T, ast::Map>) {
      for (const auto& entry : e.map.entries) expr(entry.second, scope);
      return {Kind::Map};
    } else if constexpr (std::is_same_v<T, ast::Variable>) {
      auto it = scope.find(e.name);
      return it == scope.end() ? Type{} : it->second;
    } else if constexpr (std::is_same_v<T, ast::Property>) {
      Kind base = expr(*e.expr, scope).kind;
      if (is_value(base) && base != Kind::Map) {
        wrong_operand("Property access ." + e.key, base, "a node, a relationship or a map");
      } else if (base == Kind::Path || base == Kind::RelList) {
        wrong_operand("Property access ." + e.key, base, "a node, a relationship or a map");
      }
      return {};
    } else if constexpr (std::is_same_v<T, ast::Index>) {
      Type base = expr(*e.expr, scope);
      expr(*e.index, scope);
      if (base.kind == Kind::List) return {base.elem};
      return {};
    } else if constexpr (std::is_same_v<T, ast::Slice>) {
      Type base = expr(*e.expr, scope);
      if (e.start) expr(**e.start, scope);
      if (e.end) expr(**e.end, scope);
      return base.kind == Kind::List ? base : Type{};
    } else if constexpr (std::is_same_v<T, ast::Or> || std::is_same_v<T, ast::Xor> ||
                         std::is_same_v<T, ast::And>) {
      constexpr std::string_view op = std::is_same_v<T, ast::Or>    ? "OR"
                                      : std::is_same_v<T, ast::Xor> ? "XOR"
                                                                    : "AND";
      for (const ast::Expr* side : {&*e.left, &*e.right}) {
        Kind k = expr(*side, scope).kind;
        if (is_value(k) && k != Kind::Bool) wrong_operand(op, k, "booleans");
        else if (is_graph(k)) wrong_operand(op, k, "booleans");
      }
      return {Kind::Bool};
    } else if constexpr (std::is_same_v<T, ast::Not>) {
      Kind k = expr(*e.expr, scope).kind;
      if ((is_value(k) && k != Kind::Bool) || is_graph(k)) wrong_operand("NOT", k, "a boolean");
      return {Kind::Bool};
    } else if constexpr (std::is_same_v<T, ast::In>) {
      expr(*e.left, scope);
      Kind k = expr(*e.right, scope).kind;
      if ((is_value(k) && k != Kind::List) || k == Kind::Node || k == Kind::Rel ||
          k == Kind::Path) {
        wrong_operand("IN", k, "a list on its right");
      }
      return {Kind::Bool};
    } else if constexpr (std::is_same_v<T, ast::Add>) {
      Kind l = expr(*e.left, scope).kind;
      Kind r = expr(*e.right, scope).kind;
      if (l == Kind::List || r == Kind::List || l == Kind::RelList || r == Kind::RelList) {
        return {Kind::List};
      }
      for (Kind k : {l, r}) {
        if (k == Kind::Bool || k == Kind::Map || k == Kind::Node || k == Kind::Rel ||
            k == Kind::Path) {
          wrong_operand("+", k, "numbers, strings or lists");
          return {};
        }
      }
      if (l == Kind::String && (r == Kind::String || is_number(r))) return {Kind::String};
      if (r == Kind::String && is_number(l)) return {Kind::String};
      if (l == Kind::Int && r == Kind::Int) return {Kind::Int};
      if (is_number(l) && is_number(r)) return {Kind::Float};
      return {};
    } else if constexpr (std::is_same_v<T, ast::Subtract> || std::is_same_v<T, ast::Multiply> ||
                         std::is_same_v<T, ast::Divide> || std::is_same_v<T, ast::Modulo> ||
                         std::is_same_v<T, ast::Power>) {
      constexpr std::string_view op = std::is_same_v<T, ast::Subtract>   ? "-"
                                      : std::is_same_v<T, ast::Multiply> ? "*"
                                      : std::is_same_v<T, ast::Divide>   ? "/"
                                      : std::is_same_v<T, ast::Modulo>   ? "%"
                                                                         : "^";
      Kind l = expr(*e.left, scope).kind;
      Kind r = expr(*e.right, scope).kind;
      for (Kind k : {l, r}) {
        if ((is_value(k) && !is_number(k)) || is_graph(k)) {
          wrong_operand(op, k, "numbers");
          return {};
        }
      }
      if (std::is_same_v<T, ast::Power>) return is_number(l) && is_number(r) ? Type{Kind::Float} : Type{};
      if (l == Kind::Int && r == Kind::Int) return {Kind::Int};
      if (is_number(l) && is_number(r)) return {Kind::Float};
      return {};
    } else if constexpr (std::is_same_v<T, ast::Negate>) {
      Kind k = expr(*e.expr, scope).kind;
      if ((is_value(k) && !is_number(k)) || is_graph(k)) wrong_operand("Unary -", k, "a number");
      return is_number(k) ? Type{k} : Type{};
    } else if constexpr (ast::is_binary_v<T>) {  // comparisons, string operators
      expr(*e.left, scope);
      expr(*e.right, scope);
      return {Kind::Bool};
    } else if constexpr (ast::is_unary_v<T>) {  // IS NULL, IS NOT NULL
      expr(*e.expr, scope);
      return {Kind::Bool};
    } else if constexpr (std::is_same_v<T, ast::FunctionCall>) {
      return function_call(e, scope);
    } else if constexpr (std::is_same_v<T, ast::CountStar>) {
      if (comprehension_depth_ > 0) {
        error(DiagnosticCode::InvalidAggregation,
              "count(*) cannot be used inside a list comprehension, quantifier or reduce: "
              "aggregate in a WITH first, or use size() of the list");
      }
      return {Kind::Int};
    } else if constexpr (std::is_same_v<T, ast::Case>) {
      if (e.subject) expr(**e.subject, scope);
      for (const auto& [when, then] : e.whens) {
        expr(when, scope);
        expr(then, scope);
      }
      if (e.else_expr) expr(**e.else_expr, scope);
      return {};
    } else if constexpr (std::is_same_v<T, ast::ListComprehension>) {
      Type list = expr(*e.list, scope);
      Type result{Kind::List};
      ++comprehension_depth_;
      scoped(e.variable, list.kind == Kind::List ? Type{list.elem} : Type{}, scope, [&] {
        if (e.predicate) expr(**e.predicate, scope);
        if (e.projection) {
          result.elem = expr(**e.projection, scope).kind;
        } else {
          result.elem = list.kind == Kind::List ? list.elem : Kind::Unknown;
        }
      });
      --comprehension_depth_;
      return result;
    } else if constexpr (ast::is_quantifier_v<T>) {
      Type list = expr(*e.list, scope);
      ++comprehension_depth_;
      scoped(e.variable, list.kind == Kind::List ? Type{list.elem} : Type{}, scope, [&] {
        if (e.predicate) expr(**e.predicate, scope);
      });
      --comprehension_depth_;
      return {Kind::Bool};
    } else if constexpr (std::is_same_v<T, ast::Reduce>) {
      expr(*e.init, scope);
      expr(*e.list, scope);
      ++comprehension_depth_;
      scoped(e.accumulator, Type{}, scope,
             [&] { scoped(e.variable, Type{}, scope, [&] { expr(*e.expr, scope); }); });
      --comprehension_depth_;
      return {};
    } else if constexpr (std::is_same_v<T, ast::PatternComprehension>) {
      // The pattern's own names are not followed: they read as unknown.
      Scope inner = scope;
      if (e.variable) inner[*e.variable] = Type{Kind::Path};
      unknown_names(*e.element, inner);
      if (e.predicate) expr(**e.predicate, inner);
      expr(*e.projection, inner);
      return {Kind::List};
    } else if constexpr (std::is_same_v<T, ast::Exists>) {
      if (const auto* query = std::get_if<ast::RegularQuery>(&e.subquery->value)) {
        regular_query(*query, scope);
      }
      return {Kind::Bool};
    } else if constexpr (std::is_same_v<T, ast::CountSubquery>) {
      regular_query(*e.query, scope);
      return {Kind::Int};
    } else if constexpr (std::is_same_v<T, ast::CollectSubquery>) {
      regular_query(*e.query, scope);
      return {Kind::List};
    } else if constexpr (std::is_same_v<T, ast::LabelPredicate> ||
                         std::is_same_v<T, ast::TypePredicate>) {
      expr(*e.expr, scope);
      return {Kind::Bool};
    } else if constexpr (std::is_same_v<T, ast::PatternPredicate>) {
      pattern_predicate(*e.element, scope);
      return {};  // a predicate in WHERE, a list of paths as a value
    } else if constexpr (std::is_same_v<T, ast::MapProjection>) {
      for (const ast::MapProjectionItem& item : e.items) {
        if (item.value) expr(**item.value, scope);
      }
      return {Kind::Map};
    } else {  // Parameter, ShortestPath
      return {};
    }
  }

  // A pattern used as a predicate may only refer to variables bound before.
  void pattern_predicate(const ast::PatternElement& element, const Scope& scope) {
    auto check = [&](const std::optional<std::string>& name) {
      if (name && !scope.count(*name)) {
        error(DiagnosticCode::UnboundVariable,
              "Variable '" + *name + "' is not bound in this scope; a pattern used as a "
              "predicate cannot introduce new variables: drop the name, or use "
              "EXISTS { MATCH ... } to name new elements");
      }
    };
    check(element.start.variable);
    for (const auto& [rel, node] : element.chain) {
      check(rel.variable);
      check(node.variable);
    }
  }

  static void unknown_names(const ast::PatternElement& element, Scope& scope) {
    if (element.start.variable) scope[*element.start.variable] = Type{};
    for (const auto& [rel, node] : element.chain) {
      if (rel.variable) scope[*rel.variable] = Type{};
      if (node.variable) scope[*node.variable] = Type{};
    }
  }

  Type function_call(const ast::FunctionCall& call, Scope& scope) {
    const bool aggregate = is_aggregate_name(call.name);
    if (aggregate) {
      if (comprehension_depth_ > 0) {
        error(DiagnosticCode::InvalidAggregation,
              "An aggregate such as " + call.name +
                  "() cannot be used inside a list comprehension, quantifier or reduce: "
                  "aggregate in a WITH first, or use the list functions",
              call.span);
      }
      for (const ast::Expr& arg : call.args) {
        if (contains_aggregate(arg)) {
          error(DiagnosticCode::NestedAggregation,
                "Aggregates cannot be nested in " + call.name +
                    "(): aggregate in a WITH first, then aggregate the result again",
                arg.span);
          break;
        }
      }
    }
    std::vector<Type> args;
    args.reserve(call.args.size());
    for (const ast::Expr& arg : call.args) args.push_back(expr(arg, scope));
    for (const GraphFunction& f : kGraphFunctions) {
      if (!iequal(f.name, call.name)) continue;
      if (args.size() == 1) {
        Kind k = args[0].kind;
        if (k != Kind::Unknown && k != Kind::Null && !f.accepts(k)) {
          wrong_operand(call.name + "()", k, f.expects);
        }
      }
      return f.result;
    }
    if (iequal(call.name, "count") || iequal(call.name, "size")) return {Kind::Int};
    if (iequal(call.name, "toString")) return {Kind::String};
    if (iequal(call.name, "collect")) {
      return {Kind::List, args.size() == 1 ? args[0].kind : Kind::Unknown};
    }
    return {};
  }

  // Whether `name` names the path of the pattern part being walked or of a
  // later part of the same MATCH (an earlier path makes a type conflict).
  bool named_later_path(const std::string& name) const {
    auto it = path_parts_.find(name);
    return it != path_parts_.end() && it->second >= current_part_;
  }

  std::vector<ValidationDiagnostic>& out_;
  int comprehension_depth_ = 0;
  std::unordered_map<std::string, size_t> path_parts_;  // path variable -> its part
  size_t current_part_ = 0;
};

}  // namespace

void check_neo4j_compile_rules(const parser::ast::RegularQuery& query,
                               std::vector<ValidationDiagnostic>& out) {
  CompileChecker checker(out);
  checker.regular_query(query, {});
}

}  // namespace graphwarden::validator
