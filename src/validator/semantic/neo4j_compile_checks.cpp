// The compile-time rules of Neo4j that go beyond names and schema. A walk of
// its own keeps, for every variable in scope, what it holds as far as the
// query shows (a node, a relationship, a path, a value of a known type, or
// unknown) and reports only what is certain: an unknown type raises nothing.
#include "validator/semantic/neo4j_compile_checks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "util/overloaded.h"
#include "util/utf8.h"
#include "validator/semantic/neo4j_functions.h"
#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {
namespace {

namespace ast = parser::ast;
using detail::iequal;

// Unknown and Null are the two kinds that type checks let pass: the first because nothing is
// certain, the second because null may stand in for a value of another type. RelList is what a
// variable-length pattern such as -[r*]-> binds, kept apart from List because a relationship
// pattern can bind it again.
enum class Kind : uint8_t {
  Unknown,
  Node,
  Rel,
  RelList,
  Path,
  Null,
  Bool,
  Int,
  Float,
  String,
  List,
  Map
};

struct Type {
  Kind kind = Kind::Unknown;
  // Only one level is kept. [[1, 2], [3]] has kind List and elem List, and the integers inside are
  // forgotten, so an item taken from it is a list of unknown items.
  Kind elem = Kind::Unknown;  // lists: the kind of every item, when known
};

// The article is part of the text because it is set straight into sentences such as "expects a
// list, not a node".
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

// Null and Unknown are left out on purpose. Checks of the form "a value, but not of the right
// kind" thereby stay silent on both.
bool is_value(Kind k) {
  return k == Kind::Bool || k == Kind::Int || k == Kind::Float || k == Kind::String ||
         k == Kind::List || k == Kind::Map;
}
// RelList counts here and not in is_value, so a check that wants to refuse relationship lists has
// to test both functions, while one that admits them, as IN does, must list the other graph kinds
// itself.
bool is_graph(Kind k) {
  return k == Kind::Node || k == Kind::Rel || k == Kind::RelList || k == Kind::Path;
}
bool is_number(Kind k) { return k == Kind::Int || k == Kind::Float; }

// Aggregates are the rows of the function table that aggregate.
bool is_aggregate_name(std::string_view name) {
  // A name absent from the table, such as a user-defined aggregate, is treated as a plain
  // function, so no aggregation rule fires for it.
  const Neo4jFunction* f = find_neo4j_function(name);
  return f && f->aggregate;
}

// The graph functions and what their one argument must be.
struct GraphFunction {
  std::string_view name;
  std::string_view expects;
  // Called only once Unknown and Null have been ruled out, so these predicates need not admit
  // either.
  bool (*accepts)(Kind);
  // Also returned when the argument was refused, so an expression around the call is still checked
  // against the type the function yields.
  Type result;
};
bool accepts_node(Kind k) { return k == Kind::Node; }
bool accepts_rel(Kind k) { return k == Kind::Rel; }
bool accepts_path(Kind k) { return k == Kind::Path; }
// The list that a variable-length relationship binds is admitted too, so size(r) after -[r*]->
// raises nothing.
bool accepts_string_or_list(Kind k) {
  return k == Kind::String || k == Kind::List || k == Kind::RelList;
}
bool accepts_entity(Kind k) { return k == Kind::Node || k == Kind::Rel; }
bool accepts_entity_or_map(Kind k) { return k == Kind::Node || k == Kind::Rel || k == Kind::Map; }
// Names are matched without regard to case. The entries with elem Node or Rel let types flow on:
// UNWIND nodes(p) AS n makes n a node, and a later use of n as a relationship is then a conflict.
const GraphFunction kGraphFunctions[] = {
    {"labels", "a node", accepts_node, {Kind::List, Kind::String}},
    {"type", "a relationship", accepts_rel, {Kind::String, Kind::Unknown}},
    {"properties",
     "a node, a relationship or a map",
     accepts_entity_or_map,
     {Kind::Map, Kind::Unknown}},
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

// Calls `f` on each expression directly under `expr` that shares its scope:
// not into comprehensions, quantifiers, reduce, patterns or subqueries,
// which bind names of their own.
template <typename F>
void for_each_child(const ast::Expr& expr, F&& f) {
  // The last, generic branch covers binary and unary operators and does nothing for the rest, such
  // as literals, variables and the binding forms. A new expression type with children in the same
  // scope needs a branch here, or its children go unvisited without any compile error. The
  // variable of a map projection is a name, not an expression, so it is not passed on.
  std::visit(Overloaded{
                 [&](const ast::Property& e) { f(*e.expr); },
                 [&](const ast::FunctionCall& e) {
                   for (const ast::Expr& arg : e.args) f(arg);
                 },
                 [&](const ast::List& e) {
                   for (const ast::Expr& item : e.items) f(item);
                 },
                 [&](const ast::Map& e) {
                   for (const auto& entry : e.map.entries) f(entry.second);
                 },
                 [&](const ast::Index& e) {
                   f(*e.expr);
                   f(*e.index);
                 },
                 [&](const ast::Slice& e) {
                   f(*e.expr);
                   if (e.start) f(**e.start);
                   if (e.end) f(**e.end);
                 },
                 [&](const ast::Case& e) {
                   if (e.subject) f(**e.subject);
                   for (const auto& [when, then] : e.whens) {
                     f(when);
                     f(then);
                   }
                   if (e.else_expr) f(**e.else_expr);
                 },
                 [&](const ast::MapProjection& e) {
                   for (const ast::MapProjectionItem& item : e.items) {
                     if (item.value) f(**item.value);
                   }
                 },
                 [&](const ast::LabelPredicate& e) { f(*e.expr); },
                 [&](const ast::TypePredicate& e) { f(*e.expr); },
                 [&](const auto& e) {
                   using T = std::decay_t<decltype(e)>;
                   if constexpr (ast::is_binary_v<T>) {
                     f(*e.left);
                     f(*e.right);
                   } else if constexpr (ast::is_unary_v<T>) {
                     f(*e.expr);
                   }
                 },
             },
             expr.value);
}

// Whether `expr` or an expression under it in the same scope satisfies `test`.
template <typename Test>
bool any_subexpression(const ast::Expr& expr, const Test& test) {
  // The expression itself is tested before its children, and after a hit the remaining children
  // are no longer searched.
  if (test(expr)) return true;
  bool found = false;
  for_each_child(expr, [&](const ast::Expr& child) {
    if (!found) found = any_subexpression(child, test);
  });
  return found;
}

// Whether a SKIP or LIMIT expression reads a variable.
bool reads_variable(const ast::Expr& expr) {
  // Names local to a comprehension do not count, because the walk does not enter it: size([x IN
  // [1, 2] | x]) reads no variable in this sense.
  return any_subexpression(expr, [](const ast::Expr& e) { return e.get_if<ast::Variable>(); });
}

// Whether an aggregate's argument calls rand(), whose value Neo4j will not
// aggregate.
bool calls_rand(const ast::Expr& expr) {
  return any_subexpression(expr, [](const ast::Expr& e) {
    const auto* call = e.get_if<ast::FunctionCall>();
    return call && iequal(call->name, "rand");
  });
}

// An alias wins; a bare variable names itself; anything else, n.name without AS for instance, has
// no name here and gives null. The pointer leads into the syntax tree and is valid as long as the
// tree is.
const std::string* projection_name(const ast::ReturnItem& item) {
  if (item.alias) return &*item.alias;
  if (const auto* var = item.expr.get_if<ast::Variable>()) return &var->name;
  return nullptr;
}

// A grouping key that may stand beside an aggregate: a variable or a
// property read of one (n, n.name, n.address.city).
bool is_simple_key(const ast::Expr& expr) {
  // Peels property reads from the outside in: n.address.city, n.address, n, which is a variable
  // and so a simple key. head(xs).name ends at a function call and is not one.
  const ast::Expr* at = &expr;
  while (const auto* property = at->get_if<ast::Property>()) at = &*property->expr;
  return at->get_if<ast::Variable>() != nullptr;
}

bool has_updating_clause(const ast::RegularQuery& query) {
  // A multi-part query is searched both in the parts before each WITH and in the clauses after the
  // last one; missing either would let a write slip through in one position. The UNION branches
  // get the same test.
  const auto updates = [](const ast::SingleQuery& single) {
    return std::visit(Overloaded{
                          [](const ast::SinglePartQuery& q) { return !q.updating_clauses.empty(); },
                          [](const ast::MultiPartQuery& q) {
                            return !q.updating_clauses.empty() ||
                                   std::any_of(q.parts.begin(), q.parts.end(),
                                               [](const ast::QueryPart& p) {
                                                 return !p.updating_clauses.empty();
                                               });
                          },
                      },
                      single);
  };
  return updates(query.query) ||
         std::any_of(query.unions.begin(), query.unions.end(),
                     [&](const ast::UnionPart& u) { return updates(u.query); });
}

// Null means that the query has no RETURN, as when it ends in an updating clause. One generic
// lambda serves both query forms because each holds return_clause under the same name.
const ast::ReturnClause* final_return(const ast::SingleQuery& query) {
  return std::visit(
      [](const auto& q) -> const ast::ReturnClause* {
        return q.return_clause ? &*q.return_clause : nullptr;
      },
      query);
}

// Whether a subquery without an import list begins with WITH, the clause
// through which CALL { } sees the variables outside.
bool starts_with_with(const ast::RegularQuery& query) {
  // A leading WITH shows up as a first part with no clauses before it: WITH n MATCH (n)-->(m)
  // RETURN m qualifies, MATCH (n) WITH n RETURN n does not.
  const auto* multi = std::get_if<ast::MultiPartQuery>(&query.query);
  return multi && !multi->parts.empty() && multi->parts[0].reading_clauses.empty() &&
         multi->parts[0].updating_clauses.empty();
}

// The literal's text at `span`: the characters of one number token.
std::string_view number_text(std::string_view text, const ast::SourceSpan& span) {
  // An unknown or out-of-range span gives an empty text, which integer_exceeds accepts, so a
  // literal without a position raises nothing. Cutting at the first character that is neither
  // letter nor digit drops trailing blanks: "42 " becomes "42".
  if (!span.known() || span.end > text.size()) return {};
  std::string_view token = text.substr(span.begin, span.end - span.begin);
  size_t n = 0;
  while (n < token.size() && (std::isalnum(static_cast<unsigned char>(token[n])) != 0)) ++n;
  return token.substr(0, n);
}

// Whether an integer literal's digits exceed `limit` (2^63 - 1, or 2^63
// right under a unary minus).
bool integer_exceeds(std::string_view digits, uint64_t limit) {
  // Works on the written digits because a literal that is too large has no faithful 64-bit value
  // to test. The prefixes 0x, 0X and 0o choose the base; a plain leading zero is read as decimal.
  unsigned base = 10;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() >= 2 && digits[0] == '0' && digits[1] == 'o') {
    base = 8;
    digits.remove_prefix(2);
  }
  uint64_t value = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;  // not an integer token: nothing to say
    }
    // A digit outside the base, like the e of 1e5 in decimal, means that the text is no plain
    // integer, and nothing is reported.
    if (d >= base) return false;
    // Tests before multiplying, so that value itself never overflows. For 9223372036854775808 the
    // last step has value 922337203685477580 and d 8. With the limit 2^63 - 1, (limit - 8) / 10 is
    // 922337203685477579, so the number is too large; with 2^63 it is 922337203685477580 and the
    // number fits.
    if (value > (limit - d) / base) return true;
    value = value * base + d;
  }
  return false;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The first escape of a string literal's raw characters that Cypher does
// not define: its offset in `raw` and whether it is a \u or \U escape.
struct BadEscape {
  size_t offset;
  // Counts from the backslash, so offset and length together cut out the sequence to quote in the
  // message.
  size_t length;
  bool unicode;
};
// Steps over each valid escape as a unit and stops at the first invalid one. A string without a
// backslash runs through the loop and yields nothing.
std::optional<BadEscape> bad_escape(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') continue;
    // A backslash at the very end has no character to name, so the sequence is the backslash
    // alone.
    if (i + 1 >= raw.size()) return BadEscape{i, 1, false};
    const char c = raw[i + 1];
    if (c == 'u' || c == 'U') {
      constexpr size_t digits = 4;
      size_t n = 0;
      while (n < digits && i + 2 + n < raw.size() && is_hex(raw[i + 2 + n])) ++n;
      if (n < digits) return BadEscape{i, 2 + n, true};
      // Together with the loop's own increment the position moves six characters, past the
      // backslash, the u and four digits.
      i += 1 + digits;
      continue;
    }
    if (std::string_view("\\'\"bfnrtBFNRT").find(c) == std::string_view::npos) {
      // The whole character after the backslash, so that the quoted
      // sequence never ends inside a multi-byte character.
      const size_t length =
          std::min<size_t>(util::utf8_length(static_cast<unsigned char>(c)), raw.size() - i - 1);
      // An accented letter of two bytes after the backslash gives length 3. The std::min above
      // guards against a lead byte that promises more bytes than the string still has.
      return BadEscape{i, 1 + length, false};
    }
    // Skips the escaped character. Without it the second backslash of \\d would be read as the
    // start of a new escape, and a correctly written regular expression would be reported.
    ++i;
  }
  return std::nullopt;
}

using Scope = std::unordered_map<std::string, Type>;

// One checker walks one query. regular_query is the entry and is entered again for each subquery;
// clauses change the Scope they are handed, and expr returns the type of an expression while
// reporting what is wrong inside it. Findings are appended in the order of the walk. The text is
// held as a view and the output by reference, so both must outlive the checker.
class CompileChecker {
 public:
  CompileChecker(std::string_view text, std::vector<ValidationDiagnostic>& out)
      : text_(text), out_(out) {}

  // The column names of the query's result, when all are known.
  std::optional<std::vector<std::string>> regular_query(const ast::RegularQuery& query,
                                                        const Scope& outer) {
    // Works on a copy, so names bound inside a query or subquery do not leak to the caller; what a
    // subquery hands out travels through the returned column names alone.
    Scope scope = outer;
    std::optional<std::vector<std::string>> first = single_query(query.query, scope);
    for (const ast::UnionPart& branch : query.unions) {
      // Each UNION branch starts again from the outer scope and sees nothing that an earlier
      // branch bound.
      Scope branch_scope = outer;
      std::optional<std::vector<std::string>> columns = single_query(branch.query, branch_scope);
      const ast::ReturnClause* ret = final_return(branch.query);
      const ast::SourceSpan at = ret ? ret->span : ast::SourceSpan{};
      // Every branch is compared with the first UNION of the chain: in A UNION B UNION ALL C the
      // error falls on C.
      if (branch.all != query.unions.front().all) {
        error(DiagnosticCode::InvalidClauseComposition,
              "A query cannot mix UNION and UNION ALL: use UNION throughout to drop duplicate "
              "rows, or UNION ALL throughout to keep them",
              at);
      }
      // Compared only when both lists are known. A branch with RETURN * or an unnamed column gives
      // none, and guessing there could report a correct query.
      if (first && columns && !same_columns(*first, *columns)) {
        error(DiagnosticCode::DifferentColumnsInUnion,
              "All parts of a UNION must return the same column names: " + join(*first) + " and " +
                  join(*columns) + " differ; alias the columns alike with AS",
              at);
      }
    }
    // The first branch supplies the column names for the whole query, also when a later branch was
    // found to differ.
    return first;
  }

 private:
  // Takes copies because sorting must not disturb the lists that the message prints. Order is
  // ignored, so (a, b) equals (b, a), but repeated names count: (a, a) differs from (a).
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

  // `at`: the text the finding is about; where the tree recorded none (an
  // operand inside an operator chain), the innermost expression around it
  // that has one.
  void error(DiagnosticCode code, std::string message, ast::SourceSpan at) {
    ValidationDiagnostic d{code, Severity::Error, std::move(message), std::nullopt, {}};
    // If neither the finding nor an expression around it has a position, the diagnostic is still
    // added, without a span.
    if (!at.known()) at = nearest_;
    if (at.known()) d.span = ByteRange{at.begin, at.end};
    out_.push_back(std::move(d));
  }

  // While alive, the innermost expression with a recorded span is `span`
  // (when it has one).
  class Nearest {
   public:
    // Use it as a named local: its destructor puts the former span back, and a temporary would do
    // so at once. saved_ is set before the body changes nearest_, so nested instances unwind in
    // the right order.
    Nearest(CompileChecker& checker, const ast::SourceSpan& span)
        : checker_(checker), saved_(checker.nearest_) {
      if (span.known()) checker.nearest_ = span;
    }
    ~Nearest() { checker_.nearest_ = saved_; }
    // A copy would restore the old span a second time, at the end of its own life, so copying is
    // ruled out.
    Nearest(const Nearest&) = delete;
    Nearest& operator=(const Nearest&) = delete;

   private:
    CompileChecker& checker_;
    ast::SourceSpan saved_;
  };

  // Where `name` stands as a whole word at or after `from`, for names the
  // tree keeps without a span (UNWIND ... AS x, YIELD a).
  ast::SourceSpan word_after(const std::string& name, uint32_t from) const {
    const auto word = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    // Steps through the occurrences until one has no letter, digit or underscore on either side.
    // Looking for x in "xs AS x" passes over the x of xs and returns the last one. An empty span
    // means not found, and error then falls back to the enclosing expression.
    for (size_t at = text_.find(name, from); at != std::string_view::npos;
         at = text_.find(name, at + 1)) {
      const size_t end = at + name.size();
      if ((at == 0 || !word(text_[at - 1])) && (end == text_.size() || !word(text_[end]))) {
        return {static_cast<uint32_t>(at), static_cast<uint32_t>(end)};
      }
    }
    return {};
  }

  std::optional<std::vector<std::string>> single_query(const ast::SingleQuery& query,
                                                       Scope& scope) {
    return std::visit(Overloaded{
                          [&](const ast::SinglePartQuery& single) {
                            clauses(single.reading_clauses, single.updating_clauses, scope);
                            return single.return_clause
                                       ? return_clause(*single.return_clause, scope)
                                       : std::nullopt;
                          },
                          [&](const ast::MultiPartQuery& multi) {
                            // The parts run in the order written because each WITH replaces the
                            // scope for what follows it; the clauses after the last WITH come
                            // afterwards and see just what that one kept.
                            for (const ast::QueryPart& part : multi.parts) {
                              clauses(part.reading_clauses, part.updating_clauses, scope);
                              with_clause(part.with, scope);
                            }
                            clauses(multi.reading_clauses, multi.updating_clauses, scope);
                            return multi.return_clause ? return_clause(*multi.return_clause, scope)
                                                       : std::nullopt;
                          },
                      },
                      query);
  }

  void clauses(const ast::Vec<ast::ReadingClause>& reading,
               const ast::Vec<ast::UpdatingClause>& updating, Scope& scope) {
    // Reading clauses go first, so that a variable bound by MATCH is known with its type when
    // CREATE or SET refers to it.
    for (const ast::ReadingClause& clause : reading) reading_clause(clause, scope);
    for (const ast::UpdatingClause& clause : updating) updating_clause(clause, scope);
  }

  // ---------------------------------------------------------------------------
  // Patterns.

  void check_param_map(const std::optional<ast::MapOrParam>& properties, std::string_view clause,
                       ast::SourceSpan at) {
    // Reached for MATCH and MERGE patterns. create_part leaves it out for CREATE, where CREATE (n
    // $props) raises nothing.
    if (properties && std::holds_alternative<ast::Param>(*properties)) {
      error(DiagnosticCode::InvalidParameterUse,
            "A parameter cannot stand for the whole property map in " + std::string(clause) +
                ": write the properties one by one, e.g. (n {name: $name}), or match first "
                "and filter with WHERE n = $param",
            at);
    }
  }

  // The values are typed against the scope before the pattern. A name introduced by the same
  // pattern is not in it yet, reads as unknown and so raises nothing.
  void check_map_values(const std::optional<ast::MapOrParam>& properties, Scope& scope) {
    if (!properties) return;
    if (const auto* map = std::get_if<ast::ExprMap>(&*properties)) {
      for (const auto& entry : map->entries) expr(entry.second, scope);
    }
  }

  void conflict(const std::string& name, Kind was, Kind now, ast::SourceSpan at) {
    error(DiagnosticCode::VariableTypeConflict,
          "Variable '" + name + "' is " + std::string(kind_text(was)) +
              " and cannot also be used as " + std::string(kind_text(now)) +
              ": give each node, relationship and path its own name",
          at);
  }

  // `what` is set directly behind "already bound", so it has to bring its own separator: "; a path
  // variable must be new in MATCH" or " as the path of this pattern".
  void already_bound(const std::string& name, std::string_view what, ast::SourceSpan at) {
    error(DiagnosticCode::VariableAlreadyBound,
          "Variable '" + name + "' is already bound" + std::string(what) +
              ": use a new name, or refer to the bound one without redeclaring it",
          at);
  }

  // Names new in the current clause are searched before the scope. The Null for a missing name
  // looks the same as the kind of a variable that was projected from null, hence the need to call
  // bound first.
  static Kind lookup(const Scope& scope, const Scope& local, const std::string& name) {
    if (auto it = local.find(name); it != local.end()) return it->second.kind;
    if (auto it = scope.find(name); it != scope.end()) return it->second.kind;
    return Kind::Null;  // "not bound": callers test with `bound`
  }
  static bool bound(const Scope& scope, const Scope& local, const std::string& name) {
    return local.count(name) || scope.count(name);
  }

  // Goes through the pattern three times. The first pass refuses path variables that an earlier
  // clause has bound, the second records the new path names with the number of their part, and the
  // third walks nodes and relationships. Paths must be recorded before the elements, or a node
  // that takes the name of a later path would go unnoticed.
  void match_clause(const ast::Match& match, Scope& scope) {
    // New names are gathered here and reach the scope after the whole pattern, so that "bound
    // earlier" and "bound by this MATCH" stay distinguishable during the walk.
    Scope local;
    path_parts_.clear();
    match_rels_.clear();
    for (const ast::PatternPart& part : match.pattern) {
      if (part.variable && bound(scope, local, *part.variable)) {
        already_bound(*part.variable, "; a path variable must be new in MATCH", part.span);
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
    // Must come before the WHERE below, which may refer to every name of the pattern.
    for (auto& [name, type] : local) scope[name] = type;
    if (match.where_clause) predicate(*match.where_clause, scope);
  }

  void match_node(const ast::NodePattern& node, Scope& scope, Scope& local) {
    check_param_map(node.properties, "MATCH", node.span);
    check_map_values(node.properties, scope);
    if (!node.variable) return;
    const std::string& name = *node.variable;
    if (bound(scope, local, name)) {
      Kind was = lookup(scope, local, name);
      // In MATCH p = (p)-->() the node takes the name of its own path and is reported as already
      // bound. In MATCH p = (a)-->(b), (p) the path belongs to an earlier part, so the node falls
      // through to the type conflict instead.
      if (was == Kind::Path && named_later_path(name)) {
        already_bound(name, " as the path of this pattern", node.span);
        return;
      }
      // Unknown and null variables may be used as nodes, since the query does not show otherwise.
      // The name keeps the type that it had.
      if (was != Kind::Unknown && was != Kind::Node && was != Kind::Null) {
        conflict(name, was, Kind::Node, node.span);
      }
      return;
    }
    local[name] = Type{Kind::Node};
  }

  void match_rel(const ast::RelationshipPattern& rel, Scope& scope, Scope& local) {
    check_param_map(rel.properties, "MATCH", rel.span);
    check_map_values(rel.properties, scope);
    if (!rel.variable) return;
    const std::string& name = *rel.variable;
    // A length, as in -[r*1..3]->, makes the variable a list of relationships; without one it is a
    // single relationship.
    const Kind now = rel.range ? Kind::RelList : Kind::Rel;
    // Checked before the scope, because within one MATCH a repeated relationship name is an error
    // of its own, whatever it was bound to. The set is emptied for each MATCH, so using r again in
    // a later MATCH gets past this test.
    if (!match_rels_.insert(name).second) {
      error(DiagnosticCode::RelationshipUniquenessViolation,
            "Relationship variable '" + name +
                "' stands for two relationships of one MATCH, which can never match: give "
                "each relationship its own name",
            rel.span);
      return;
    }
    if (bound(scope, local, name)) {
      Kind was = lookup(scope, local, name);
      if (was == Kind::Path && named_later_path(name)) {
        already_bound(name, " as the path of this pattern", rel.span);
        return;
      }
      const bool list_ok = rel.range && was == Kind::List;  // -[rs*]-> with a bound list
      // Rel and RelList are both let through, whichever of the two the pattern asks for; a plain
      // list is accepted only where the pattern has a length, as with rs from collect(r).
      if (was != Kind::Unknown && was != Kind::Null && was != Kind::Rel && was != Kind::RelList &&
          !list_ok) {
        conflict(name, was, now, rel.span);
      }
      return;
    }
    local[name] = Type{now};
  }

  // Whether a relationship pattern was written with both arrows, <-[]->.
  bool both_arrows(const ast::RelationshipPattern& rel) const {
    // Read from the query text, by its first and last character once trailing blanks are gone.
    // Without a usable span the answer is false, so nothing is reported.
    if (!rel.span.known() || rel.span.end > text_.size()) return false;
    std::string_view written = text_.substr(rel.span.begin, rel.span.end - rel.span.begin);
    while (!written.empty() && std::isspace(static_cast<unsigned char>(written.back()))) {
      written.remove_suffix(1);
    }
    return !written.empty() && written.front() == '<' && written.back() == '>';
  }

  // CREATE (`merge` false) or MERGE: new relationships need one type, no
  // length, a direction (CREATE), and no name bound before.
  void create_part(const ast::PatternPart& part, bool merge, Scope& scope, Scope& local) {
    const std::string_view clause = merge ? "MERGE" : "CREATE";
    // Tested before the elements are walked, while the path itself is bound at the very end of
    // this function. `local` is shared by the parts of one CREATE, so a name introduced by an
    // earlier part counts as bound here.
    if (part.variable && bound(scope, local, *part.variable)) {
      already_bound(*part.variable, "; " + std::string(clause) + " needs a new path variable",
                    part.span);
    }
    const ast::PatternElement& element = part.element;
    // The third argument tells whether the node is the entire pattern. CREATE (n) with n bound is
    // an error, whereas CREATE (n)-[:R]->() may refer to the bound n.
    create_node(element.start, element.chain.empty(), clause, scope, local);
    if (merge) check_param_map(element.start.properties, "MERGE", element.start.span);
    for (const auto& [rel, node] : element.chain) {
      check_map_values(rel.properties, scope);
      if (merge) check_param_map(rel.properties, "MERGE", rel.span);
      // A type expression is refused outright; otherwise the list must hold exactly one name,
      // which rules out both a missing type and A|B.
      if (rel.type_expression || rel.rel_types.size() != 1) {
        error(DiagnosticCode::NoSingleRelationshipType,
              std::string(clause) +
                  " needs exactly one type on every relationship it creates, "
                  "e.g. -[:KNOWS]->; alternatives such as :A|B and a missing "
                  "type are only for MATCH",
              rel.span);
      }
      // Limited to CREATE: a MERGE without a direction raises nothing here. The arrow test is
      // needed beside the direction so that <-[:R]-> is refused as well.
      if (!merge && (rel.direction == ast::Direction::Undirected || both_arrows(rel))) {
        error(DiagnosticCode::RequiresDirectedRelationship,
              "CREATE needs a direction on every relationship: write (a)-[:R]->(b) or "
              "(a)<-[:R]-(b)",
              rel.span);
      }
      if (rel.range) {
        error(DiagnosticCode::CreatingVarLength,
              std::string(clause) +
                  " cannot create a variable-length relationship: write each "
                  "relationship of the path out, without *",
              rel.span);
      }
      if (rel.variable) {
        // Unlike a node, a bound relationship cannot be referred to again in CREATE or MERGE, so
        // any earlier binding is an error, whatever its type.
        if (bound(scope, local, *rel.variable)) {
          already_bound(
              *rel.variable,
              "; " + std::string(clause) + " creates a new relationship and needs a new name",
              rel.span);
        } else {
          local[*rel.variable] = Type{Kind::Rel};
        }
      }
      create_node(node, false, clause, scope, local);
      if (merge) check_param_map(node.properties, "MERGE", node.span);
    }
    if (part.variable) local[*part.variable] = Type{Kind::Path};
  }

  void create_node(const ast::NodePattern& node, bool alone, std::string_view clause, Scope& scope,
                   Scope& local) {
    check_map_values(node.properties, scope);
    if (!node.variable) return;
    const std::string& name = *node.variable;
    if (!bound(scope, local, name)) {
      local[name] = Type{Kind::Node};
      return;
    }
    Kind was = lookup(scope, local, name);
    // A wrong kind is reported first and alone. Otherwise a bound node has to stand bare inside a
    // relationship pattern: (n)-[:R]->() passes, while (n:Person)-[:R]->() or a lone (n) counts as
    // declaring it again.
    if (was != Kind::Unknown && was != Kind::Node && was != Kind::Null) {
      conflict(name, was, Kind::Node, node.span);
    } else if (!node.labels.empty() || node.label_expression || node.properties || alone) {
      already_bound(name,
                    "; " + std::string(clause) +
                        " can only refer to a bound node by its bare name inside a "
                        "relationship pattern, without labels or properties",
                    node.span);
    }
  }

  // ---------------------------------------------------------------------------
  // Clauses.

  void bind_new(const std::string& name, Type type, Scope& scope, std::string_view clause,
                ast::SourceSpan at) {
    if (scope.count(name)) {
      already_bound(name, "; " + std::string(clause) + " needs a new name", at);
    }
    // The name takes its new type even after an error, so the clauses that follow are checked
    // against the latest binding.
    scope[name] = type;
  }

  void reading_clause(const ast::ReadingClause& clause, Scope& scope) {
    std::visit(Overloaded{
                   [&](const ast::Match& match) { match_clause(match, scope); },
                   [&](const ast::Unwind& unwind) {
                     Type list = expr(unwind.expr, scope);
                     // UNWIND [1, 2] AS x makes x an integer. Anything not known to be a plain
                     // list leaves the variable unknown.
                     Type item = list.kind == Kind::List ? Type{list.elem} : Type{};
                     // The tree keeps no position for the variable, so it is searched for from the
                     // end of the list expression, past any use of the same name inside it.
                     bind_new(unwind.variable, item, scope, "UNWIND ... AS",
                              word_after(unwind.variable, unwind.expr.span.end));
                   },
                   [&](const ast::InQueryCall& call) { procedure_call(call, scope); },
                   [&](const ast::CallSubquery& sub) { call_subquery(sub, scope); },
                   [&](const ast::LoadCsv& load) {
                     expr(load.source, scope);
                     // A row may be a list or a map, depending on the clause, so the variable
                     // stays unknown.
                     bind_new(load.variable, Type{}, scope, "LOAD CSV ... AS",
                              word_after(load.variable, load.source.span.end));
                   },
               },
               clause);
  }

  void procedure_call(const ast::InQueryCall& call, Scope& scope) {
    uint32_t after = 0;
    for (const ast::Expr& arg : call.args) {
      // Reported once for each argument that contains an aggregate; the argument is then typed
      // like any other, so further findings inside it are still made.
      if (contains_aggregate(arg)) {
        error(DiagnosticCode::InvalidAggregation,
              "An aggregate cannot be a procedure argument: aggregate in a WITH first, "
              "then pass the result",
              arg.span);
      }
      expr(arg, scope);
      after = std::max(after, arg.span.end);
    }
    for (const ast::YieldItem& item : call.yield_items) {
      // The name after AS, or the field itself, follows the previous item.
      ast::SourceSpan at = word_after(item.variable, after);
      // For YIELD a AS b the search first finds the field a and then looks for b behind it;
      // looking for b at once could stop at an earlier place. If the field is not found, the first
      // result stands.
      if (item.field && *item.field != item.variable) {
        const ast::SourceSpan field = word_after(*item.field, after);
        if (field.known()) at = word_after(item.variable, field.end);
      }
      // The next item is searched for behind this one, so a name that occurs twice in the list
      // gets two different positions.
      if (at.known()) after = at.end;
      bind_new(item.variable, Type{}, scope, "YIELD", at);
    }
    if (call.where_clause) expr(*call.where_clause, scope);
  }

  void call_subquery(const ast::CallSubquery& sub, Scope& scope) {
    // The subquery sees what it imports: the names listed, every name, or,
    // without a list, what its leading WITH names.
    Scope inner;
    // With neither an import list nor a leading WITH, `inner` stays empty. Outer variables then
    // read as unknown inside the subquery instead of carrying types it does not import.
    if (sub.import_all || (!sub.imports && starts_with_with(*sub.query))) {
      inner = scope;
    } else if (sub.imports) {
      for (const std::string& name : *sub.imports) {
        // A listed name that is not in scope is passed over here and reads as unknown inside.
        if (auto it = scope.find(name); it != scope.end()) inner[name] = it->second;
      }
    }
    std::optional<std::vector<std::string>> columns = regular_query(*sub.query, inner);
    if (columns) {
      // Column types are not carried out of the subquery, so the names enter as unknown. When the
      // columns are not known, as with RETURN *, the scope gains none.
      for (const std::string& name : *columns) scope[name] = Type{};
    }
  }

  void updating_clause(const ast::UpdatingClause& clause, Scope& scope) {
    std::visit(Overloaded{
                   [&](const ast::Create& create) {
                     Scope local;
                     // All parts share one `local`, so CREATE (a), (a)-[:R]->(b) sees the a of the
                     // first part as bound. The names reach the scope once the last part is done.
                     for (const ast::PatternPart& part : create.pattern) {
                       create_part(part, false, scope, local);
                     }
                     for (auto& [name, type] : local) scope[name] = type;
                   },
                   [&](const ast::Merge& merge) {
                     Scope local;
                     create_part(merge.part, true, scope, local);
                     // Has to precede ON MATCH and ON CREATE, whose SET items usually read the
                     // variables that the MERGE has just bound.
                     for (auto& [name, type] : local) scope[name] = type;
                     for (const auto& items : merge.on_match) set_items(items, scope);
                     for (const auto& items : merge.on_create) set_items(items, scope);
                   },
                   [&](const ast::Set& set) { set_items(set.items, scope); },
                   [&](const ast::Remove&) {},
                   [&](const ast::Delete& del) {
                     for (const ast::Expr& e : del.exprs) delete_target(e, scope);
                   },
                   [&](const Box<ast::Foreach>& foreach) {
                     Type list = expr(foreach->list, scope);
                     // The body works on a copy: the loop variable and whatever the body creates
                     // end with the FOREACH.
                     Scope inner = scope;
                     inner[foreach->variable] = list.kind == Kind::List ? Type{list.elem} : Type{};
                     for (const ast::UpdatingClause& body : foreach->body)
                       updating_clause(body, inner);
                   },
               },
               clause);
  }

  void delete_target(const ast::Expr& e, Scope& scope) {
    // Caught by its form before it is typed, because n:Label is a boolean predicate and would
    // otherwise get the less helpful message about types.
    if (e.get_if<ast::LabelPredicate>()) {
      error(DiagnosticCode::InvalidDelete,
            "DELETE removes nodes, relationships and paths, not labels: to take the label off "
            "write REMOVE " +
                written(e.span).substr(1, written(e.span).size() - 2) + " instead",
            e.span);
      return;
    }
    Kind k = expr(e, scope).kind;
    // A list is let through along with unknown and null values; numbers, strings, booleans and
    // maps are refused.
    if (is_value(k) && k != Kind::List) {
      wrong_operand("DELETE", k, "a node, a relationship or a path", e.span);
    }
  }

  void set_items(const ast::Vec<ast::SetItem>& items, Scope& scope) {
    for (const ast::SetItem& item : items) {
      // Setting labels involves no expression. The other forms share the generic branch, which
      // relies on each of them having a member called value.
      std::visit(Overloaded{
                     [](const ast::SetLabels&) {},
                     [&](const auto& set) { expr(set.value, scope); },  // n.k = v, n = m, n += m
                 },
                 item);
    }
  }

  void pagination(const std::optional<ast::Expr>& e, std::string_view clause, Scope& scope) {
    if (!e) return;
    // A minus sign and its number arrive as Negate around an Integer, so -5 is found by its
    // operand being above zero, and -0 passes. An expression such as 1 - 5 is not computed.
    const bool negative = std::visit(Overloaded{
                                         [](const ast::Negate& n) {
                                           const auto* i = n.expr->get_if<ast::Integer>();
                                           return i && i->value > 0;
                                         },
                                         [](const ast::Integer& i) { return i.value < 0; },
                                         [](const auto&) { return false; },
                                     },
                                     e->value);
    // One of the two findings at most is reported, the sign first. The expression is typed
    // afterwards in either case, which adds findings such as an integer overflow.
    if (negative) {
      error(DiagnosticCode::NegativeIntegerArgument,
            std::string(clause) + " needs a count of zero or more, not a negative number", e->span);
    } else if (reads_variable(*e)) {
      error(DiagnosticCode::NonConstantExpression,
            std::string(clause) +
                " cannot read a variable: give a literal, a parameter or an "
                "expression of them, e.g. " +
                std::string(clause) + " $count",
            e->span);
    }
    expr(*e, scope);
  }

  // ---------------------------------------------------------------------------
  // Projections.

  // Aggregation rules of one projection; returns whether it aggregates.
  bool projection_aggregation(const ast::Vec<ast::ReturnItem>& items,
                              const std::optional<ast::Vec<ast::SortItem>>& order_by,
                              std::string_view clause, const Scope& before) {
    // The outcome steers more than the errors here: with_clause and return_clause use it to decide
    // whether ORDER BY and WHERE are limited to what was projected.
    const bool aggregates = std::any_of(items.begin(), items.end(), [](const ast::ReturnItem& i) {
      return contains_aggregate(i.expr);
    });
    if (order_by && !aggregates) {
      for (const ast::SortItem& sort : *order_by) {
        if (contains_aggregate(sort.expr)) {
          error(DiagnosticCode::InvalidAggregation,
                "ORDER BY of a " + std::string(clause) +
                    " that does not aggregate cannot use an aggregate: compute it as an item of "
                    "the " +
                    std::string(clause) + " with an alias, then order by the alias",
                sort.expr.span);
          // One report is enough, since the same advice would hold for every further sort item.
          break;
        }
      }
    }
    if (!aggregates) return false;
    Grouping grouping{items, before, {}, false};
    for (const ast::ReturnItem& item : items) {
      // Items without an aggregate are grouping keys themselves and need no test. In RETURN n.age,
      // n.age + count(*) only the second is examined, and its n.age matches the first.
      if (contains_aggregate(item.expr)) implicit_key(item.expr, grouping);
    }
    if (order_by) {
      // From here on the projected names may be read as well, so RETURN n.age AS age, count(*) AS
      // c ORDER BY age + count(*) raises nothing. It is set after the items have been checked,
      // because they cannot read each other's aliases.
      grouping.after_projection = true;
      for (const ast::ReturnItem& item : items) {
        if (const std::string* name = projection_name(item)) grouping.locals.insert(*name);
      }
      for (const ast::SortItem& sort : *order_by) {
        if (contains_aggregate(sort.expr)) implicit_key(sort.expr, grouping);
      }
    }
    return true;
  }

  // What an expression beside an aggregate may read: the projection's
  // grouping keys, names local to the expression and, after the projection
  // (ORDER BY), the projected names.
  struct Grouping {
    // Both references belong to the caller, so a Grouping must not outlive the projection that it
    // describes.
    const ast::Vec<ast::ReturnItem>& items;
    const Scope& before;
    std::unordered_set<std::string> locals;
    bool after_projection;
  };

  const ast::Expr* grouping_key(const ast::Expr& e, const Grouping& grouping) const {
    for (const ast::ReturnItem& item : grouping.items) {
      // An item that contains an aggregate never serves as a key. The rest are compared as whole
      // expressions, so n.age matches the item n.age but not the alias given to it.
      if (!contains_aggregate(item.expr) && item.expr == e) return &item.expr;
    }
    return nullptr;
  }

  // The text at `span` in quotes.
  std::string written(const ast::SourceSpan& span) const {
    // A span that cannot be cut from the text gives '...' in quotes, so messages stay readable.
    // Trailing blanks are dropped because a span may reach up to the next token.
    if (!span.known() || span.end > text_.size()) return "'...'";
    std::string_view t = text_.substr(span.begin, span.end - span.begin);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return "'" + std::string(t) + "'";
  }

  void ambiguous(const ast::Expr& e) {
    // An operand inside an operator chain may have no span. The message then quotes the nearest
    // enclosing expression and says that it reads such a value, instead of calling the whole of it
    // the culprit.
    const std::string what = e.span.known()
                                 ? "Expression " + written(e.span) + " beside an aggregate is not"
                                 : "Expression " + written(nearest_) +
                                       " reads, beside an aggregate, a value that is not";
    error(DiagnosticCode::AmbiguousAggregationExpression,
          what +
              " a grouping key: Neo4j groups only by variables and property reads projected "
              "as items of their own; project it as an item (WITH n.x AS x, ...) and use "
              "that, or move it into the aggregate",
          e.span);
  }

  // Reports the first part of `e`, outside its aggregates, that reads a
  // variable that is not a grouping key; returns whether it reported.
  bool implicit_key(const ast::Expr& e, Grouping& grouping) {
    // The tests go from the outside in. Aggregates end the search, as their arguments need no key.
    // A whole expression that matches a key is fine if the key is simple and ambiguous if not:
    // RETURN n.a + n.b, n.a + n.b + count(*) is reported although the sum is projected. Next come
    // variables and property reads, and last the children.
    const Nearest nearest(*this, e.span);
    if (const auto* call = e.get_if<ast::FunctionCall>(); call && is_aggregate_name(call->name)) {
      return false;
    }
    if (e.get_if<ast::CountStar>()) return false;
    if (const ast::Expr* key = grouping_key(e, grouping)) {
      if (is_simple_key(*key)) return false;
      ambiguous(e);
      return true;
    }
    if (is_simple_key(e)) {
      const ast::Expr* root = &e;
      while (const auto* property = root->get_if<ast::Property>()) root = &*property->expr;
      const std::string& name = root->get_if<ast::Variable>()->name;
      // A key covers everything read through it: with n projected as an item, n.age beside an
      // aggregate needs no item of its own.
      if (grouping.locals.count(name) || grouping_key(*root, grouping)) return false;
      // After the projection a name that was not projected is out of scope
      // altogether, which the scope rules report.
      if (grouping.after_projection || !grouping.before.count(name)) return false;
      ambiguous(e);
      return true;
    }
    const auto with_local = [&](const std::string& name, const auto& body) {
      // Remembers whether the name was new. If an enclosing comprehension or the projection had
      // already added it, it has to stay after the inner body is done.
      const bool added = grouping.locals.insert(name).second;
      const bool found = body();
      if (added) grouping.locals.erase(name);
      return found;
    };
    return std::visit(Overloaded{
                          [&](const ast::ListComprehension& c) {
                            // The list is examined before the variable becomes local, because it
                            // is evaluated outside the comprehension. In [x IN x | x.a] the x
                            // after IN is the outer one.
                            if (implicit_key(*c.list, grouping)) return true;
                            return with_local(c.variable, [&] {
                              return (c.predicate && implicit_key(**c.predicate, grouping)) ||
                                     (c.projection && implicit_key(**c.projection, grouping));
                            });
                          },
                          [&](const ast::Reduce& r) {
                            if (implicit_key(*r.init, grouping) || implicit_key(*r.list, grouping))
                              return true;
                            // Accumulator and variable are both local to the body alone; the
                            // initial value and the list have been examined without them.
                            return with_local(r.accumulator, [&] {
                              return with_local(r.variable,
                                                [&] { return implicit_key(*r.expr, grouping); });
                            });
                          },
                          [&](const auto& x) {
                            using T = std::decay_t<decltype(x)>;
                            if constexpr (ast::is_quantifier_v<T>) {
                              if (implicit_key(*x.list, grouping)) return true;
                              return with_local(x.variable, [&] {
                                return x.predicate && implicit_key(**x.predicate, grouping);
                              });
                            } else {
                              bool found = false;
                              for_each_child(e, [&](const ast::Expr& child) {
                                // After the first finding the remaining children are skipped, so
                                // one expression yields one error.
                                if (!found) found = implicit_key(child, grouping);
                              });
                              return found;
                            }
                          },
                      },
                      e.value);
  }

  // After DISTINCT or an aggregate, ORDER BY and WHERE see only what the
  // projection holds: its names, and its expressions as written.
  void projected_only(const ast::Expr& e, const ast::Vec<ast::ReturnItem>& items,
                      const Scope& projected, const Scope& before, std::string_view clause,
                      std::unordered_set<std::string>& hidden) {
    for (const ast::ReturnItem& item : items) {
      // An expression projected word for word may be used again, whatever it reads: RETURN
      // DISTINCT n.name ORDER BY n.name is fine although n itself is gone. The test is repeated at
      // each level of the walk, so it also covers parts such as the n.name in toLower(n.name).
      if (item.expr == e) return;
    }
    const auto hide = [&](const std::string& name, const ast::SourceSpan& at) {
      // Three reasons to stay silent: the projection keeps the name, the name was not bound before
      // either, or it has been reported already. `hidden` is shared by the ORDER BY and the WHERE
      // of one projection, so each name is reported once for both.
      if (projected.count(name) || !before.count(name) || !hidden.insert(name).second) return;
      error(DiagnosticCode::UnboundVariable,
            "Variable '" + name + "' is not in scope after " + std::string(clause) +
                " with DISTINCT or an aggregate, which keeps only what it projects: add " + name +
                " to the projection, or use a projected name",
            at);
    };
    const auto inner = [&](const ast::Expr& child) {
      projected_only(child, items, projected, before, clause, hidden);
    };
    // Names local to a comprehension shadow the outer ones: stop following.
    const auto shadowed = [&](const std::string& name, const auto& body) {
      // If the local name equals a known one, the body is left out altogether, since a name inside
      // it could no longer be told apart from the outer variable. Findings may be missed there,
      // but no false one is made.
      if (!before.count(name) && !projected.count(name)) body();
    };
    std::visit(Overloaded{
                   [&](const ast::Variable& v) { hide(v.name, e.span); },
                   [&](const ast::MapProjection& m) {
                     // The projected variable is a plain name that for_each_child does not
                     // deliver, so it is tested separately.
                     hide(m.variable, e.span);
                     for_each_child(e, inner);
                   },
                   [&](const ast::ListComprehension& c) {
                     inner(*c.list);
                     shadowed(c.variable, [&] {
                       if (c.predicate) inner(**c.predicate);
                       if (c.projection) inner(**c.projection);
                     });
                   },
                   [&](const ast::Reduce& r) {
                     inner(*r.init);
                     inner(*r.list);
                     shadowed(r.accumulator,
                              [&] { shadowed(r.variable, [&] { inner(*r.expr); }); });
                   },
                   [&](const auto& x) {
                     using T = std::decay_t<decltype(x)>;
                     if constexpr (ast::is_quantifier_v<T>) {
                       inner(*x.list);
                       shadowed(x.variable, [&] {
                         if (x.predicate) inner(**x.predicate);
                       });
                     } else {
                       for_each_child(e, inner);
                     }
                   },
               },
               e.value);
  }

  void projection_items(const ast::Vec<ast::ReturnItem>& items, Scope& scope, bool with,
                        Scope& projected) {
    for (const ast::ReturnItem& item : items) {
      // Items are typed against the scope before the projection and stored in a separate map, so
      // WITH a AS b, b AS a swaps the two types as it should.
      Type type = expr(item.expr, scope);
      const std::string* name = projection_name(item);
      // An unnamed item is an error in WITH, where nothing later could refer to it. In RETURN it
      // is allowed and only adds no name.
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

  // The ORDER BY, SKIP, LIMIT and (WITH) WHERE of a projection. `scope` is
  // the scope before it.
  void projection_tail(const ast::Vec<ast::ReturnItem>& items, bool narrowed,
                       const std::optional<ast::Vec<ast::SortItem>>& order_by,
                       const std::optional<ast::Expr>& skip, const std::optional<ast::Expr>& limit,
                       const std::optional<ast::Expr>& where, std::string_view clause,
                       const Scope& projected, const Scope& scope) {
    Scope seen = projected;
    // emplace leaves existing entries alone, so a projected name hides an older variable of the
    // same name: after WITH n.name AS n, the n in ORDER BY is the projected value, not the node.
    for (const auto& [name, type] : scope) seen.emplace(name, type);
    std::unordered_set<std::string> hidden;
    if (order_by) {
      for (const ast::SortItem& sort : *order_by) {
        // Runs before the expression is typed. `seen` still holds the hidden variables with their
        // types, so a use of one gives a scope error and can also give a type error.
        if (narrowed) projected_only(sort.expr, items, projected, scope, clause, hidden);
        expr(sort.expr, seen);
      }
    }
    pagination(skip, "SKIP", seen);
    pagination(limit, "LIMIT", seen);
    if (where) {
      if (narrowed) projected_only(*where, items, projected, scope, clause, hidden);
      predicate(*where, seen);
    }
  }

  void with_clause(const ast::WithClause& with, Scope& scope) {
    Scope projected;
    projection_items(with.items, scope, /*with=*/true, projected);
    const bool aggregates = projection_aggregation(with.items, with.order_by, "WITH", scope);
    // No items stands for WITH *, which keeps every variable. The assignment comes before
    // projection_tail, which needs the projected names.
    if (with.items.empty()) projected = scope;
    const bool narrowed = !with.items.empty() && (with.distinct || aggregates);
    projection_tail(with.items, narrowed, with.order_by, with.skip, with.limit, with.where_clause,
                    "WITH", projected, scope);
    // The old scope is given up last, because ORDER BY and WHERE above may still read it. From
    // here on the query sees the projected names only.
    scope = std::move(projected);
  }

  std::optional<std::vector<std::string>> return_clause(const ast::ReturnClause& ret,
                                                        Scope& scope) {
    const auto* list = std::get_if<ast::ReturnItemList>(&ret.items);
    // Any other form of RETURN is not examined, and its columns count as unknown.
    if (!list) return std::nullopt;
    if (list->items.empty() && scope.empty()) {
      error(DiagnosticCode::NoVariablesInScope,
            "RETURN * has no variables to return: name the values to return instead", ret.span);
    }
    Scope projected;
    projection_items(list->items, scope, /*with=*/false, projected);
    const bool aggregates = projection_aggregation(list->items, ret.order_by, "RETURN", scope);
    const bool narrowed = !list->items.empty() && (ret.distinct || aggregates);
    projection_tail(list->items, narrowed, ret.order_by, ret.skip, ret.limit, std::nullopt,
                    "RETURN", projected, scope);
    // For RETURN * the columns are left unknown, which also turns off the comparison between UNION
    // branches.
    if (list->items.empty()) return std::nullopt;
    std::vector<std::string> columns;
    for (const ast::ReturnItem& item : list->items) {
      const std::string* name = projection_name(item);
      // A single unnamed column makes the whole list unknown, since a partial list would look like
      // a difference in a UNION.
      if (!name) return std::nullopt;
      columns.push_back(*name);
    }
    return columns;
  }

  // ---------------------------------------------------------------------------
  // Expressions: the type where it is certain, checking on the way.

  void predicate(const ast::Expr& e, Scope& scope) {
    Kind k = expr(e, scope).kind;
    // Null and unknown values pass, and so does a pattern such as (a)-->(b), whose type is left
    // unknown for this reason among others.
    if ((is_value(k) && k != Kind::Bool) || is_graph(k)) {
      wrong_operand("WHERE", k, "a boolean", e.span);
    }
  }

  void wrong_operand(std::string_view op, Kind got, std::string_view expects, ast::SourceSpan at) {
    error(DiagnosticCode::InvalidArgumentType,
          std::string(op) + " expects " + std::string(expects) + ", not " +
              std::string(kind_text(got)),
          at);
  }

  template <typename F>
  void scoped(const std::string& name, Type type, Scope& scope, F&& body) {
    auto it = scope.find(name);
    std::optional<Type> saved;
    // The old type is kept as a copy and not through the iterator, because the body may add names
    // and rehash the map. Afterwards the name is either restored or removed, so a comprehension
    // leaves the scope as it found it.
    if (it != scope.end()) saved = it->second;
    scope[name] = type;
    body();
    if (saved) {
      scope[name] = *saved;
    } else {
      scope.erase(name);
    }
  }

  // Integers must fit in 64 bits; one written right under a unary minus
  // may be 2^63.
  void integer_literal(const ast::Expr& e, bool negated) {
    constexpr uint64_t kMax = 9223372036854775807ULL;
    // The minus sign is not part of the literal, so its digits may reach 2^63 when it is there:
    // -9223372036854775808 fits and 9223372036854775808 does not.
    if (!integer_exceeds(number_text(text_, e.span), negated ? kMax + 1 : kMax)) return;
    error(DiagnosticCode::IntegerOverflow,
          "Integer " + written(e.span) +
              " does not fit in 64 bits: Neo4j's integers run from "
              "-9223372036854775808 to 9223372036854775807; write a float (e.g. 9.3e18) or a "
              "string instead",
          e.span);
  }

  void string_literal(const ast::String& s, const ast::Expr& e) {
    // Only the first bad escape of a string is reported. The string's value must hold the
    // characters as written, since resolved escapes could no longer be checked.
    const std::optional<BadEscape> bad = bad_escape(s.value);
    if (!bad) return;
    const std::string sequence = s.value.substr(bad->offset, bad->length);
    if (bad->unicode) {
      error(DiagnosticCode::InvalidUnicodeLiteral,
            "Invalid Unicode escape '" + sequence +
                "' in a string: Neo4j expects \\u followed by four hexadecimal digits, e.g. "
                "\\u00e9",
            e.span);
    } else {
      error(DiagnosticCode::InvalidEscapeSequence,
            "Invalid escape '" + sequence +
                "' in a string: Neo4j knows only \\\\, \\', \\\", \\b, \\f, \\n, \\r, \\t and "
                "\\uXXXX; write a backslash as \\\\ (a regular expression's \\d as \\\\d)",
            e.span);
    }
  }

  // The arithmetic operators and what each accepts.
  Type arithmetic(ast::ExprKind op, const ast::Expr& left, const ast::Expr& right, Scope& scope) {
    // Both sides are typed before the operator is judged, so findings inside the right operand are
    // made even when the left one is refused.
    const Kind l = expr(left, scope).kind;
    const Kind r = expr(right, scope).kind;
    if (op == ast::ExprKind::Add) {
      // A list on either side makes + an append, so the other side may be of any kind, a node or a
      // map included. The item kind is dropped because the appended value may differ.
      if (l == Kind::List || r == Kind::List || l == Kind::RelList || r == Kind::RelList) {
        return {Kind::List};
      }
      for (const auto& [k, side] : {std::pair{l, &left}, std::pair{r, &right}}) {
        if (k == Kind::Bool || k == Kind::Map || k == Kind::Node || k == Kind::Rel ||
            k == Kind::Path) {
          wrong_operand("+", k, "numbers, strings or lists", side->span);
          // Stops at the first wrong side, left before right. The unknown result keeps the
          // operators around this one from reporting the same mistake again.
          return {};
        }
      }
      // Needs both kinds to be certain. A string plus an unknown value stays unknown, because that
      // value might turn out to be a list.
      if (l == Kind::String && (r == Kind::String || is_number(r))) return {Kind::String};
      if (r == Kind::String && is_number(l)) return {Kind::String};
    } else {
      for (const auto& [k, side] : {std::pair{l, &left}, std::pair{r, &right}}) {
        if ((is_value(k) && !is_number(k)) || is_graph(k)) {
          wrong_operand(operator_text(op), k, "numbers", side->span);
          return {};
        }
      }
      if (op == ast::ExprKind::Power) {
        // Raising to a power gives a float even for two integers: 2 ^ 3 is 8.0.
        return is_number(l) && is_number(r) ? Type{Kind::Float} : Type{};
      }
    }
    // Reached by + as well once lists and strings are out of the way. Two integers stay an
    // integer, also under division, and a float on either side makes the result a float.
    if (l == Kind::Int && r == Kind::Int) return {Kind::Int};
    if (is_number(l) && is_number(r)) return {Kind::Float};
    return {};
  }

  static std::string_view operator_text(ast::ExprKind op) {
    switch (op) {
      case ast::ExprKind::Or: return "OR";
      case ast::ExprKind::Xor: return "XOR";
      case ast::ExprKind::And: return "AND";
      case ast::ExprKind::Subtract: return "-";
      case ast::ExprKind::Multiply: return "*";
      case ast::ExprKind::Divide: return "/";
      case ast::ExprKind::Modulo: return "%";
      case ast::ExprKind::Power: return "^";
      default: return "+";
    }
  }

  Type binary(ast::ExprKind op, const ast::Expr& left, const ast::Expr& right, Scope& scope) {
    switch (op) {
      case ast::ExprKind::Or:
      case ast::ExprKind::Xor:
      case ast::ExprKind::And:
        // Each side is judged separately, so 1 AND 'a' yields two errors. The result counts as
        // boolean all the same, and an enclosing NOT or AND adds nothing.
        for (const ast::Expr* side : {&left, &right}) {
          Kind k = expr(*side, scope).kind;
          if ((is_value(k) && k != Kind::Bool) || is_graph(k)) {
            wrong_operand(operator_text(op), k, "booleans", side->span);
          }
        }
        return {Kind::Bool};
      case ast::ExprKind::In: {
        expr(left, scope);
        Kind k = expr(right, scope).kind;
        // Spelled out instead of using is_graph because a list of relationships is a valid right
        // side: x IN r works after -[r*]->.
        if ((is_value(k) && k != Kind::List) || k == Kind::Node || k == Kind::Rel ||
            k == Kind::Path) {
          wrong_operand("IN", k, "a list on its right", right.span);
        }
        return {Kind::Bool};
      }
      case ast::ExprKind::Add:
      case ast::ExprKind::Subtract:
      case ast::ExprKind::Multiply:
      case ast::ExprKind::Divide:
      case ast::ExprKind::Modulo:
      case ast::ExprKind::Power: return arithmetic(op, left, right, scope);
      default:  // comparisons, string operators
        // Operands of comparisons and string operators may be of any kind here; they are walked
        // for the findings inside them.
        expr(left, scope);
        expr(right, scope);
        return {Kind::Bool};
    }
  }

  Type unary(ast::ExprKind op, const ast::Expr& operand, Scope& scope) {
    if (op == ast::ExprKind::Negate) {
      // Has to come before the general call of expr, which would measure the literal against 2^63
      // - 1 and refuse the smallest integer.
      if (operand.get_if<ast::Integer>()) {
        integer_literal(operand, /*negated=*/true);
        return {Kind::Int};
      }
      Kind k = expr(operand, scope).kind;
      if ((is_value(k) && !is_number(k)) || is_graph(k)) {
        wrong_operand("Unary -", k, "a number", operand.span);
      }
      return is_number(k) ? Type{k} : Type{};
    }
    Kind k = expr(operand, scope).kind;
    if (op == ast::ExprKind::Not && ((is_value(k) && k != Kind::Bool) || is_graph(k))) {
      wrong_operand("NOT", k, "a boolean", operand.span);
    }
    // Only NOT has a demand on its operand. The null tests accept everything, nodes and paths
    // included.
    return {Kind::Bool};  // NOT, IS NULL, IS NOT NULL
  }

  // Dispatches on the form of the expression and visits its children on the way. Type{} is the
  // answer wherever the query does not settle the type, and a caller that gets it must not report
  // anything on the strength of it. `scope` is changed only for the span of a comprehension,
  // quantifier or reduce and is restored by scoped.
  Type expr(const ast::Expr& e, Scope& scope) {
    const Nearest nearest(*this, e.span);
    return std::visit(
        Overloaded{
            [&](const ast::Integer&) {
              integer_literal(e, /*negated=*/false);
              return Type{Kind::Int};
            },
            [&](const ast::Float& f) {
              // A literal beyond the range of a double, 1e999 for instance, has become infinity by
              // the time it is stored in the tree.
              if (std::isinf(f.value)) {
                error(DiagnosticCode::FloatingPointOverflow,
                      "Float " + written(e.span) +
                          " is too large for 64 bits (at most about 1.8e308): write a smaller "
                          "number",
                      e.span);
              }
              return Type{Kind::Float};
            },
            [&](const ast::String& s) {
              string_literal(s, e);
              return Type{Kind::String};
            },
            [&](const ast::Boolean&) { return Type{Kind::Bool}; },
            [&](const ast::Null&) { return Type{Kind::Null}; },
            [&](const ast::List& list) {
              std::optional<Kind> elem;
              bool uniform = true;
              for (const ast::Expr& item : list.items) {
                Kind k = expr(item, scope).kind;
                if (!elem) {
                  elem = k;
                } else if (*elem != k) {
                  uniform = false;
                }
              }
              // [1, 2] is a list of integers; [1, 2.0] and [1, null] mix kinds and have unknown
              // items, as does an empty list. The items are all visited even after the first
              // mismatch, for the findings inside them.
              return Type{Kind::List, uniform && elem ? *elem : Kind::Unknown};
            },
            [&](const ast::Map& map) {
              for (const auto& entry : map.map.entries) expr(entry.second, scope);
              return Type{Kind::Map};
            },
            [&](const ast::Variable& v) {
              auto it = scope.find(v.name);
              // A name that is not in scope is only unknown here and raises nothing.
              return it == scope.end() ? Type{} : it->second;
            },
            [&](const ast::Property& p) {
              Kind base = expr(*p.expr, scope).kind;
              // Maps, nodes and relationships have properties; paths, relationship lists and the
              // other values do not. Temporal and point values, which also have components, have
              // no kind of their own and arrive as unknown.
              if ((is_value(base) && base != Kind::Map) || base == Kind::Path ||
                  base == Kind::RelList) {
                wrong_operand("Property access ." + p.key, base, "a node, a relationship or a map",
                              p.expr->span);
              }
              return Type{};
            },
            [&](const ast::Index& index) {
              Type base = expr(*index.expr, scope);
              expr(*index.index, scope);
              // Looking up a map or a node by key gives an unknown value; an item of a list has
              // the list's item kind.
              return base.kind == Kind::List ? Type{base.elem} : Type{};
            },
            [&](const ast::Slice& slice) {
              Type base = expr(*slice.expr, scope);
              if (slice.start) expr(**slice.start, scope);
              if (slice.end) expr(**slice.end, scope);
              return base.kind == Kind::List ? base : Type{};
            },
            [&](const ast::FunctionCall& call) { return function_call(call, scope); },
            [&](const ast::CountStar&) {
              // Above zero means inside the body of a comprehension, quantifier or reduce, where
              // there are no rows to count.
              if (comprehension_depth_ > 0) {
                error(DiagnosticCode::InvalidAggregation,
                      "count(*) cannot be used inside a list comprehension, quantifier or "
                      "reduce: aggregate in a WITH first, or use size() of the list",
                      e.span);
              }
              return Type{Kind::Int};
            },
            [&](const ast::Case& c) {
              for_each_child(e, [&](const ast::Expr& child) { expr(child, scope); });
              (void)c;
              return Type{};
            },
            [&](const ast::ListComprehension& c) {
              Type list = expr(*c.list, scope);
              Type result{Kind::List};
              // Raised after the list has been typed, so an aggregate is allowed there and refused
              // in the body: [x IN collect(n) | x.name] passes, [x IN xs | count(x)] does not.
              ++comprehension_depth_;
              scoped(c.variable, list.kind == Kind::List ? Type{list.elem} : Type{}, scope, [&] {
                if (c.predicate) expr(**c.predicate, scope);
                if (c.projection) {
                  result.elem = expr(**c.projection, scope).kind;
                } else {
                  // Without a projection the comprehension only filters, so the items keep the
                  // kind that they had in the source list.
                  result.elem = list.kind == Kind::List ? list.elem : Kind::Unknown;
                }
              });
              --comprehension_depth_;
              return result;
            },
            [&](const ast::Reduce& r) {
              expr(*r.init, scope);
              expr(*r.list, scope);
              ++comprehension_depth_;
              // Both names stay unknown, since the accumulator may change its type from one step
              // to the next.
              scoped(r.accumulator, Type{}, scope,
                     [&] { scoped(r.variable, Type{}, scope, [&] { expr(*r.expr, scope); }); });
              --comprehension_depth_;
              return Type{};
            },
            [&](const ast::PatternComprehension& c) {
              // The pattern's own names are not followed: they read as unknown.
              Scope inner = scope;
              if (c.variable) inner[*c.variable] = Type{Kind::Path};
              // Overwrites even names that are bound outside, in a copy of the scope, so nothing
              // that the pattern names can lead to a type error in the predicate or the
              // projection.
              unknown_names(*c.element, inner);
              if (c.predicate) expr(**c.predicate, inner);
              expr(*c.projection, inner);
              return Type{Kind::List};
            },
            [&](const ast::Exists& exists) {
              // Only the form that holds a full query is walked. The query sees the whole outer
              // scope without an import, and the column names it returns have no use here.
              if (const auto* query = std::get_if<ast::RegularQuery>(&exists.subquery->value)) {
                read_only_subquery(*query, "EXISTS", e.span);
                regular_query(*query, scope);
              }
              return Type{Kind::Bool};
            },
            [&](const ast::CountSubquery& count) {
              read_only_subquery(*count.query, "COUNT", e.span);
              regular_query(*count.query, scope);
              return Type{Kind::Int};
            },
            [&](const ast::CollectSubquery& collect) {
              read_only_subquery(*collect.query, "COLLECT", e.span);
              regular_query(*collect.query, scope);
              return Type{Kind::List};
            },
            [&](const ast::PatternPredicate& p) {
              pattern_predicate(*p.element, scope);
              return Type{};  // a predicate in WHERE, a list of paths as a value
            },
            [&](const ast::MapProjection&) {
              for_each_child(e, [&](const ast::Expr& child) { expr(child, scope); });
              return Type{Kind::Map};
            },
            [&](const auto& x) {
              using T = std::decay_t<decltype(x)>;
              if constexpr (ast::is_binary_v<T>) {
                // The kind comes from the static type of the node, so one branch serves all binary
                // operators, and binary() then tells them apart.
                return binary(T::kind, *x.left, *x.right, scope);
              } else if constexpr (ast::is_unary_v<T>) {
                return unary(T::kind, *x.expr, scope);
              } else if constexpr (ast::is_quantifier_v<T>) {
                // Handled like a list comprehension: the list is typed outside, the variable takes
                // its item kind, and the depth is raised for the predicate alone.
                Type list = expr(*x.list, scope);
                ++comprehension_depth_;
                scoped(x.variable, list.kind == Kind::List ? Type{list.elem} : Type{}, scope, [&] {
                  if (x.predicate) expr(**x.predicate, scope);
                });
                --comprehension_depth_;
                return Type{Kind::Bool};
              } else {  // label and type predicates, parameters, shortestPath
                for_each_child(e, [&](const ast::Expr& child) { expr(child, scope); });
                return std::is_same_v<T, ast::LabelPredicate> ||
                               std::is_same_v<T, ast::TypePredicate>
                           ? Type{Kind::Bool}
                           : Type{};
              }
            },
        },
        e.value);
  }

  // EXISTS, COUNT and COLLECT subqueries only read.
  void read_only_subquery(const ast::RegularQuery& query, std::string_view kind,
                          ast::SourceSpan at) {
    // Reports once for the whole subquery, at the expression that contains it. The callers go on
    // to walk the query anyway, so other findings in it still appear.
    if (!has_updating_clause(query)) return;
    error(DiagnosticCode::InvalidClauseComposition,
          std::string(kind) +
              " { } can only read: move CREATE, MERGE, SET, REMOVE and DELETE "
              "out of the subquery, e.g. into CALL { } or after a WITH",
          at);
  }

  // A pattern used as a predicate may only refer to variables bound before.
  void pattern_predicate(const ast::PatternElement& element, const Scope& scope) {
    auto check = [&](const std::optional<std::string>& name, ast::SourceSpan at) {
      // An element without a name passes, as (a)-->() does. Each unbound name is reported at its
      // own node or relationship, so one pattern can give several errors.
      if (name && !scope.count(*name)) {
        error(DiagnosticCode::UnboundVariable,
              "Variable '" + *name +
                  "' is not bound in this scope; a pattern used as a "
                  "predicate cannot introduce new variables: drop the name, or use "
                  "EXISTS { MATCH ... } to name new elements",
              at);
      }
    };
    check(element.start.variable, element.start.span);
    for (const auto& [rel, node] : element.chain) {
      check(rel.variable, rel.span);
      check(node.variable, node.span);
    }
  }

  // Names already present are overwritten too. Pass a copy of the scope, as the pattern
  // comprehension does, or the types of outer variables are lost.
  static void unknown_names(const ast::PatternElement& element, Scope& scope) {
    if (element.start.variable) scope[*element.start.variable] = Type{};
    for (const auto& [rel, node] : element.chain) {
      if (rel.variable) scope[*rel.variable] = Type{};
      if (node.variable) scope[*node.variable] = Type{};
    }
  }

  Type function_call(const ast::FunctionCall& call, Scope& scope) {
    // The aggregation rules are applied to the arguments as written, before they are typed. They
    // depend on the form of the call and not on any type.
    if (is_aggregate_name(call.name)) {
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
          // Leaves the loop at the first offending argument, and a nested aggregate is looked for
          // before rand(), so a call gets one of these two errors at most.
          break;
        }
        if (calls_rand(arg)) {
          error(DiagnosticCode::NonConstantExpression,
                "rand() cannot be aggregated: Neo4j aggregates only deterministic values; "
                "draw the random values in a WITH first (WITH rand() AS r), then aggregate r",
                arg.span);
          break;
        }
      }
    }
    std::vector<Type> args;
    args.reserve(call.args.size());
    // Typed before the function is looked up, so mistakes inside the arguments of an unlisted
    // function are found too.
    for (const ast::Expr& arg : call.args) args.push_back(expr(arg, scope));
    for (const GraphFunction& f : kGraphFunctions) {
      if (!iequal(f.name, call.name)) continue;
      // A call with another number of arguments is not judged here but still gets the function's
      // result type.
      if (args.size() == 1) {
        Kind k = args[0].kind;
        if (k != Kind::Unknown && k != Kind::Null && !f.accepts(k)) {
          wrong_operand(call.name + "()", k, f.expects, call.args[0].span);
        }
      }
      return f.result;
    }
    if (iequal(call.name, "count")) return {Kind::Int};
    if (iequal(call.name, "toString")) return {Kind::String};
    if (iequal(call.name, "collect")) {
      // Keeps the kind of the argument as the item kind: after collect(r) AS rs with r a
      // relationship, UNWIND rs AS x makes x a relationship again.
      return {Kind::List, args.size() == 1 ? args[0].kind : Kind::Unknown};
    }
    // For all other functions the result is unknown, so nothing around the call is reported
    // because of it.
    return {};
  }

  // Whether `name` names the path of the pattern part being walked or of a
  // later part of the same MATCH (an earlier path makes a type conflict).
  bool named_later_path(const std::string& name) const {
    auto it = path_parts_.find(name);
    // In a MATCH with three parts whose path p is named by part 1, a use of p in part 0 or 1 gives
    // true and one in part 2 gives false.
    return it != path_parts_.end() && it->second >= current_part_;
  }

  std::string_view text_;
  std::vector<ValidationDiagnostic>& out_;
  // Each increment has its decrement in the same branch of expr, around the body. An early return
  // between the two would make later aggregates look nested.
  int comprehension_depth_ = 0;
  std::unordered_map<std::string, size_t> path_parts_;  // path variable -> its part
  std::unordered_set<std::string> match_rels_;          // relationship names of one MATCH
  // Index of the pattern part that match_clause is walking, to be compared with the values in
  // path_parts_; it has no meaning outside that walk.
  size_t current_part_ = 0;
  ast::SourceSpan nearest_;  // see Nearest
};

}  // namespace

void check_neo4j_compile_rules(const parser::ast::RegularQuery& query, std::string_view text,
                               std::vector<ValidationDiagnostic>& out) {
  CompileChecker checker(text, out);
  // Starts with no variable bound. The column names that come back are not needed at the top
  // level; the result is what the walk has added to `out`.
  checker.regular_query(query, {});
}

}  // namespace graphwarden::validator
