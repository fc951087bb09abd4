// Placeholder bodies for the schema, expression and performance checks until
// they land; each file that implements a group removes its part here.
#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {

// An empty body reports nothing, whatever pattern it is given, yet still gives callers a
// definition to link against.
void SemanticValidator::validate_node_pattern(const ast::NodePattern&) {}
void SemanticValidator::validate_rel_pattern_with_endpoints(const ast::RelationshipPattern&,
                                                            const std::vector<std::string>&,
                                                            const std::vector<std::string>&) {}
void SemanticValidator::check_endpoint_label(const std::vector<std::string>&, std::string_view,
                                             std::string_view, std::string_view) {}
void SemanticValidator::validate_property_access(std::string_view,
                                                 const std::vector<std::string>&) {}
void SemanticValidator::check_set_labels(const std::vector<std::string>&) {}
void SemanticValidator::check_remove_labels(const std::vector<std::string>&) {}
void SemanticValidator::check_function_call(const ast::FunctionCall&) {}
void SemanticValidator::check_aggregate(const ast::Expr&, std::string_view) {}
// Differs from the empty bodies around it: the expression is still handed to validate_expr, so
// whatever that reports for a SKIP or LIMIT expression is kept. The clause name is not used.
void SemanticValidator::validate_pagination_expr(const ast::Expr& expr, std::string_view) {
  validate_expr(expr);
}
void SemanticValidator::check_cartesian_product(const ast::Pattern&) {}
void SemanticValidator::check_match_complexity(const ast::Match&) {}

// An empty optional is also how NameIndex::closest says that no candidate is near enough, so a
// caller handles both in the same way.
std::optional<std::string_view> closest_match(std::string_view,
                                              const std::vector<std::string_view>&) {
  return std::nullopt;
}
// No suggestion comes back for any name or candidate list, even when the name is in the list.
std::optional<Suggestion> label_suggestion(std::string_view, const std::vector<std::string_view>&) {
  return std::nullopt;
}
std::optional<Suggestion> property_suggestion(std::string_view,
                                              const std::vector<std::string_view>&) {
  return std::nullopt;
}
// Answers false for every expression, count(*) included.
bool contains_aggregate(const ast::Expr&) { return false; }

}  // namespace graphwarden::validator
