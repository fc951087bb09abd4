// Expression checks that need no schema: function calls against the table of
// built-in functions, aggregates where Cypher forbids them, and literals of
// the wrong type as SKIP or LIMIT.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "util/overloaded.h"
#include "util/unicode_lower.h"
#include "validator/semantic/known_functions.h"
#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {
namespace {

// "{expected}" of E603: "2", "2-3" or "at least 1".
std::string expected_arity(uint8_t min_args, std::optional<uint8_t> max_args) {
  // A missing maximum means no upper limit, and it must be ruled out before the dereferences
  // below. to_string promotes the uint8_t to int, so the count is printed as a number and not as a
  // character.
  if (!max_args) return "at least " + std::to_string(min_args);
  if (*max_args == min_args) return std::to_string(min_args);
  return std::to_string(min_args) + "-" + std::to_string(*max_args);
}

// The entry of a function name as written, in any letter case, or nullptr.
// An ASCII name is lower-cased in a buffer; any other goes through full
// Unicode lower-casing, which may map it onto ASCII letters (and change its
// length).
const KnownFunction* find_written_function(std::string_view name) {
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
  // for ASCII.
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return find_known_function(unicode_lower(name));
  // Left uninitialised; the loop fills the first name.size() characters and the lookup reads no
  // further.
  std::array<char, kLongestKnownFunction> lower;
  // Also keeps the loop below inside the buffer. A name of exactly the longest length still fits.
  if (name.size() > lower.size()) return nullptr;  // longer than every known name
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  return find_known_function(std::string_view(lower.data(), name.size()));
}

}  // namespace

// Walks the expression tree and stops at the first aggregate. In 1 + count(*) the binary node
// looks at its right side, finds the CountStar node and answers true; the same count(*) inside a
// list comprehension is not seen.
bool contains_aggregate(const ast::Expr& expr) {
  const auto any = [](const ast::Vec<ast::Expr>& items) {
    return std::any_of(items.begin(), items.end(),
                       [](const ast::Expr& x) { return contains_aggregate(x); });
  };
  return std::visit(Overloaded{
                        [&](const ast::FunctionCall& e) {
                          // The lookup gives null for a function outside the table. Such a call
                          // does not count as an aggregate itself, but its arguments are still
                          // searched, so foo(count(*)) is true.
                          const KnownFunction* f = find_written_function(e.name);
                          return (f && f->aggregate) || any(e.args);
                        },
                        [](const ast::CountStar&) { return true; },
                        [&](const ast::List& e) { return any(e.items); },
                        [](const ast::Map& e) {
                          return std::any_of(
                              e.map.entries.begin(), e.map.entries.end(),
                              [](const auto& entry) { return contains_aggregate(entry.second); });
                        },
                        [](const ast::Property& e) { return contains_aggregate(*e.expr); },
                        [](const ast::Index& e) {
                          return contains_aggregate(*e.expr) || contains_aggregate(*e.index);
                        },
                        [](const ast::Case& e) {
                          // The subject and the ELSE part are optional, hence the test first and
                          // then two dereferences, one for the optional and one for the pointer
                          // inside it.
                          if (e.subject && contains_aggregate(**e.subject)) return true;
                          for (const auto& [when, then] : e.whens) {
                            if (contains_aggregate(when) || contains_aggregate(then)) return true;
                          }
                          return e.else_expr && contains_aggregate(**e.else_expr);
                        },
                        [](const auto& e) {
                          using T = std::decay_t<decltype(e)>;
                          // The overloads for named node types win over this generic one, so only
                          // the remaining types arrive here. The test must be `if constexpr`,
                          // because the members left and right need not exist on other types and
                          // the discarded branch is not compiled for them.
                          if constexpr (ast::is_binary_v<T>) {
                            return contains_aggregate(*e.left) || contains_aggregate(*e.right);
                          } else if constexpr (ast::is_unary_v<T>) {
                            return contains_aggregate(*e.expr);
                          } else {
                            // Literals, variables, parameters, slices and every construct
                            // with its own scope (comprehensions, quantifiers, reduce,
                            // patterns and subqueries) are not looked into.
                            return false;
                          }
                        },
                    },
                    expr.value);
}

// Neo4j calls take their own route. For other dialects the name is looked up in the function
// table, and an unknown one earns only a warning and ends the check, as there are no argument
// counts to compare with.
void SemanticValidator::check_function_call(const ast::FunctionCall& call) {
  if (dialect_ == parser::Dialect::Neo4j) {
    check_function_call_neo4j(call);
    return;
  }
  const KnownFunction* f = find_written_function(call.name);
  if (!f) {
    push_unknown_function(call, "if this is a user-defined function, ignore this warning");
    return;
  }
  check_call_shape(call, f->min_args, f->max_args, f->aggregate, f->numeric);
}

void SemanticValidator::push_unknown_function(const ast::FunctionCall& call,
                                              std::string_view hint) {
  push_warning(DiagnosticCode::UnknownFunction,
               "Unknown function " + call.name + "(); " + std::string(hint), byte_range(call.span));
}

// The three checks are independent, so one call can produce several diagnostics. With a minimum of
// 2, a maximum of 3 and four arguments, the first reports "expects 2-3 argument(s), got 4".
void SemanticValidator::check_call_shape(const ast::FunctionCall& call, uint8_t min_args,
                                         std::optional<uint8_t> max_args, bool aggregate,
                                         bool numeric) {
  const size_t count = call.args.size();
  if (count < min_args || (max_args && count > *max_args)) {
    push_error(DiagnosticCode::WrongArity,
               "Function " + call.name + "() expects " + expected_arity(min_args, max_args) +
                   " argument(s), got " + std::to_string(count),
               std::nullopt, byte_range(call.span));
  }
  if (call.distinct && !aggregate) {
    push_warning(DiagnosticCode::DistinctOnNonAggregate,
                 "DISTINCT is used with non-aggregate function " + call.name +
                     "(); DISTINCT only has meaning with aggregate functions",
                 byte_range(call.span));
  }
  if (numeric) {
    // Each string literal gets its own error at its own position. Only direct arguments are
    // tested; a string nested deeper in an argument is not reported here.
    for (const ast::Expr& arg : call.args) {
      if (arg.kind() != ast::ExprKind::String) continue;
      push_error(DiagnosticCode::AggregateStringArg,
                 "Aggregate function " + call.name +
                     "() received a string literal; expected a numeric expression",
                 std::nullopt, byte_range(arg.span));
    }
  }
}

// Reports at most one error per expression, however many aggregates it holds, and the range covers
// the whole expression. The context is copied into the message as given.
void SemanticValidator::check_aggregate(const ast::Expr& expr, std::string_view context) {
  if (!contains_aggregate(expr)) return;
  std::string message = "Aggregate function not allowed in ";
  message.append(context).append(
      " context; aggregates are only valid in RETURN, WITH, or ORDER BY");
  push_error(DiagnosticCode::AggregateInForbiddenContext, std::move(message), std::nullopt,
             byte_range(expr.span));
}

// A literal of a wrong type gives one error and is not walked further; everything else goes on to
// validate_expr.
void SemanticValidator::validate_pagination_expr(const ast::Expr& expr, std::string_view clause) {
  // A literal of another type than integer: its code and how it is named.
  using Wrong = std::optional<std::pair<DiagnosticCode, std::string_view>>;
  // Only the outermost node is judged. Integer literals, parameters and computed values fall to
  // the generic case, so 1.5 is refused while 1.5 + 1 passes this test.
  const Wrong wrong =
      std::visit(Overloaded{
                     [](const ast::Float&) -> Wrong {
                       return std::pair{DiagnosticCode::PaginationTypeFloat, "a float literal"};
                     },
                     [](const ast::String&) -> Wrong {
                       return std::pair{DiagnosticCode::PaginationTypeString, "a string literal"};
                     },
                     [](const ast::Boolean&) -> Wrong {
                       return std::pair{DiagnosticCode::PaginationTypeBool, "a boolean literal"};
                     },
                     [](const ast::Null&) -> Wrong {
                       return std::pair{DiagnosticCode::PaginationTypeNull, "NULL"};
                     },
                     [](const auto&) -> Wrong { return std::nullopt; },
                 },
                 expr.value);
  if (!wrong) {
    validate_expr(expr);
    return;
  }
  // For a clause named LIMIT and the value 1.5 this reads "LIMIT expression must be an integer,
  // got a float literal".
  std::string message(clause);
  message.append(" expression must be an integer, got ").append(wrong->second);
  push_error(wrong->first, std::move(message), std::nullopt, byte_range(expr.span));
}

}  // namespace graphwarden::validator
