// SemanticValidator walks the syntax tree of one regular query with a schema
// at hand and records diagnostics. The walk and the scope handling live in
// semantic_validator.cpp; the schema checks in schema_checks.cpp, the
// function, aggregate and pagination checks in expression_checks.cpp, the
// performance warnings in performance_checks.cpp and what the Neo4j dialect
// checks otherwise in neo4j_checks.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "parser/ast.h"
#include "parser/dialect.h"
#include "schema/schema.h"
#include "validator/diagnostics.h"
#include "validator/semantic/closest_name.h"
#include "validator/semantic/scope.h"

namespace graphwarden::validator {

namespace ast = parser::ast;

class SemanticValidator {
 public:
  // Variable name -> labels (node), types (relationship) or nothing.
  using Scope = validator::Scope;

  explicit SemanticValidator(const schema::Schema& schema);
  // The same with the schema's candidate lists already at hand (made from
  // `schema`), so that a validator serving many queries makes them once.
  SemanticValidator(const schema::Schema& schema, const SchemaNames& names,
                    parser::Dialect dialect = parser::Dialect::Core);
  SemanticValidator(const SemanticValidator&) = delete;
  SemanticValidator& operator=(const SemanticValidator&) = delete;
  // The query the tree was built from, for suggestions that rewrite a
  // pattern (the Neo4j dialect's reversed arrow).
  void set_query_text(std::string_view text) { text_ = text; }

  // Walk entry points.
  void validate_regular_query(const ast::RegularQuery& query);

  // Findings, in the order they were found.
  const std::vector<std::string>& error_texts() const { return errors_; }
  const std::vector<std::string>& warning_texts() const { return warnings_; }
  const std::vector<ValidationDiagnostic>& diagnostics() const { return diagnostics_; }
  std::vector<std::string> take_error_texts() { return std::move(errors_); }
  std::vector<std::string> take_warning_texts() { return std::move(warnings_); }
  std::vector<ValidationDiagnostic> take_diagnostics() { return std::move(diagnostics_); }

  // Recording.
  // `span` is the text the finding is about; `edit` what its suggestion
  // changes (a suggestion without one leaves the query without a fix).
  void push_error(DiagnosticCode code, std::string message, std::optional<Suggestion> suggestion,
                  std::optional<ByteRange> span = std::nullopt,
                  std::optional<TextEdit> edit = std::nullopt);
  void push_warning(DiagnosticCode code, std::string message,
                    std::optional<ByteRange> span = std::nullopt);
  // An unknown name: `message` followed by the hint of `candidate`, the
  // suggestion (label or type form with its colon, or property form), the
  // edit that applies it, and whether it is safe among `candidates`. The
  // Neo4j dialect offers no suggestion that is not safe.
  void push_name_error(DiagnosticCode code, std::string message, std::string_view name,
                       std::optional<std::string_view> candidate, const NameIndex& candidates,
                       std::optional<ByteRange> span, bool with_colon);

  // Bindings.
  void collect_node_bindings(const ast::NodePattern& node);
  void collect_rel_bindings(const ast::RelationshipPattern& rel);
  void collect_pattern_bindings(const ast::Pattern& parts);
  void collect_reading_bindings(const ast::ReadingClause& clause);
  void collect_updating_bindings(const ast::UpdatingClause& clause);

  // The walk.
  void validate_single_part(const ast::SinglePartQuery& part);
  void validate_multi_part(const ast::MultiPartQuery& query);
  void validate_reading_clause(const ast::ReadingClause& clause);
  void validate_updating_clause(const ast::UpdatingClause& clause);
  void validate_return_clause(const ast::ReturnClause& clause);
  void validate_expr(const ast::Expr& expr);
  void check_alias_uniqueness(const ast::Vec<ast::ReturnItem>& items);
  // The pattern checks of one pattern element: start node, then each
  // relationship with its endpoints and the node after it.
  void validate_pattern_element(const ast::PatternElement& element);

  // Schema checks (E201, E202, E203, E211, E301, E302, E303, E304, E401).
  void validate_node_pattern(const ast::NodePattern& node);
  void validate_rel_pattern_with_endpoints(const ast::RelationshipPattern& rel,
                                           std::span<const std::string> left_labels,
                                           std::span<const std::string> right_labels);
  void check_endpoint_label(std::span<const std::string> labels, std::string_view expected,
                            std::string_view role, std::string_view rel_type,
                            std::optional<ByteRange> span = std::nullopt);
  // E401 for a type with several endpoint pairs: none when one pair fits
  // both ends, else per end, naming the labels that would fit.
  void check_endpoint_pairs(std::span<const std::string> sources,
                            std::span<const std::string> targets, const schema::RelDef& def,
                            std::string_view rel_type, std::optional<ByteRange> span);
  // Neo4j dialect: the E401s from `first` on get the suggestion to reverse
  // the arrow when the reversed relationship fits a declared pair.
  void suggest_reversed_arrow(const ast::RelationshipPattern& rel,
                              std::span<const std::string> sources,
                              std::span<const std::string> targets, const schema::RelDef& def,
                              size_t first);
  // Whether a node with these labels may stand where `expected` is declared.
  bool endpoint_fits(std::span<const std::string> labels, std::string_view expected) const;
  // `key_spans`, when given, holds the span of each key.
  void validate_property_access(std::string_view variable, std::span<const std::string> keys,
                                const ast::Vec<ast::SourceSpan>* key_spans = nullptr);
  // The same over views of the keys and their spans (fewer spans than keys:
  // the keys past them have none).
  void check_property_keys(std::string_view variable, std::span<const std::string> keys,
                           std::span<const ast::SourceSpan> key_spans);
  // E201 (nodes) or E211 (relationships) for `x:Name` in an expression.
  void check_label_predicate(const ast::LabelPredicate& predicate);
  void check_set_labels(std::span<const std::string> labels,
                        const ast::Vec<ast::SourceSpan>* spans = nullptr);  // E202
  void check_remove_labels(std::span<const std::string> labels,
                           const ast::Vec<ast::SourceSpan>* spans = nullptr);  // E203

  // Expression checks (W103, E603, W104, E601, E602, E611-E614).
  void check_function_call(const ast::FunctionCall& call);
  // W103 for a function neither table knows; `hint` ends the message.
  void push_unknown_function(const ast::FunctionCall& call, std::string_view hint);
  // E603, W104 and E601 of a call to a function of either table: the
  // argument count, DISTINCT on a function that does not aggregate, string
  // literals given to an aggregate of numbers (`numeric`).
  void check_call_shape(const ast::FunctionCall& call, uint8_t min_args,
                        std::optional<uint8_t> max_args, bool aggregate, bool numeric);
  // E602 when the expression holds an aggregate; context is "MATCH WHERE",
  // "SET" or "DELETE".
  void check_aggregate(const ast::Expr& expr, std::string_view context);
  void validate_pagination_expr(const ast::Expr& expr, std::string_view clause);

  // Neo4j dialect: functions of Neo4j 5 (W103, E603, E701, W104, E601),
  // and properties through alternatives (E301-E304 when none declares it).
  void set_cypher25(bool on) { cypher25_ = on; }
  void check_function_call_neo4j(const ast::FunctionCall& call);
  // E703 when the expression is a pattern (a value only in a predicate).
  void check_pattern_value(const ast::Expr& expr);
  // Whether argument `index` of the call is a word Neo4j reads as such
  // (normalize(s, NFKC)), not a variable.
  bool is_word_argument(const ast::FunctionCall& call, size_t index) const;
  void validate_property_access_alternatives(std::string_view variable,
                                             std::span<const std::string> names,
                                             std::span<const std::string> keys,
                                             std::span<const ast::SourceSpan> key_spans);
  void check_map_keys_alternatives(std::span<const std::string> names, const ast::ExprMap& map,
                                   bool nodes);

  // Performance warnings (W101, W201, W202), for MATCH clauses only.
  void check_cartesian_product(const ast::Pattern& parts);
  void check_match_complexity(const ast::Match& match);
  bool scans_all_nodes(const ast::Match& match) const;

  const Scope& scope() const { return scope_; }

  // How many edit distances the suggestions of this query computed.
  uint64_t distance_computations() const { return distance_computations_; }

 private:
  // Previous entries of names assigned for a while (absent: not bound before).
  using ScopeUndo = BlockVector<std::pair<std::string, std::optional<Scope::Names>>>;

  // Walk helpers.
  void validate_single_query(const ast::SingleQuery& query);
  void validate_clauses(const ast::Vec<ast::ReadingClause>& reading,
                        const ast::Vec<ast::UpdatingClause>& updating);
  void validate_clauses_tracking_bound(const ast::Vec<ast::ReadingClause>& reading,
                                       const ast::Vec<ast::UpdatingClause>& updating);
  void validate_with(const ast::WithClause& with);
  // ORDER BY, SKIP, LIMIT and WHERE of a WITH, in the scope set for them.
  void validate_with_tail(const ast::WithClause& with);
  void validate_call_subquery(const ast::CallSubquery& call);
  void validate_set_item(const ast::SetItem& item);
  // Neo4j dialect: E501 when the variable a SET writes through is not bound.
  void check_bound(const ast::PropertyExpr& property);
  // Neo4j dialect: the values of a pattern's property maps, as expressions.
  void validate_property_values(const ast::PatternElement& element);
  // Operators and quantifiers, each family in one branch.
  template <typename T>
  void walk_family(const T& expr);
  void walk_pattern_comprehension(const ast::PatternComprehension& expr);
  void walk_exists(const ast::ExistsSubquery& subquery);
  void walk_expression_subquery(const ast::RegularQuery& query);
  void walk_pattern_predicate(const ast::PatternElement& element);
  void walk_map_projection(const ast::MapProjection& projection);

  // Scope helpers.
  void collect_element_bindings(const ast::PatternElement& element);
  // Binds `variable` to `names` (labels or types), or to the names the
  // label expression admits, adding to what it holds already.
  void bind_names(const std::string& variable, std::span<const std::string> names,
                  const std::optional<ast::LabelExpr>& expression);
  // E202 or E203 for each label of SET or REMOVE that the schema lacks.
  void check_written_labels(std::span<const std::string> labels,
                            const ast::Vec<ast::SourceSpan>* spans, DiagnosticCode code,
                            std::string_view clause);
  void bind_empty(const std::string& name);       // binds to [], replacing
  bool bind_if_unbound(const std::string& name);  // true when it bound the name
  // The list a projection item carries: a bare variable's list, else [].
  Scope::Names projected_list(const ast::ReturnItem& item) const;
  void assign_with_undo(const std::string& name, Scope::Names list, ScopeUndo& undo);
  void restore(ScopeUndo& undo);

  // The property set of a declared label, null for an undeclared one.
  const schema::StringSet* label_properties(std::string_view label) const;
  const schema::StringSet* declared_properties(std::string_view name, bool& is_node) const;
  std::vector<std::string_view> union_properties(std::span<const std::string> names,
                                                 bool nodes) const;
  // E301-E304 for a key that none of the declared names declares.
  void push_unknown_in_alternatives(DiagnosticCode code, std::string message,
                                    const std::string& key, std::span<const std::string> declared,
                                    bool nodes, std::optional<ByteRange> span);

  const schema::Schema& schema_;
  // Declared labels this query named, with their property sets: a query
  // reads the same few labels again and again. The names view the schema's
  // own keys; the oldest entry gives way once all are taken.
  struct KnownLabel {
    std::string_view name;
    const schema::StringSet* properties = nullptr;
  };
  static constexpr size_t kKnownLabels = 8;
  mutable std::array<KnownLabel, kKnownLabels> known_labels_{};
  mutable size_t known_label_count_ = 0;  // labels looked up and found so far
  parser::Dialect dialect_ = parser::Dialect::Core;
  bool cypher25_ = false;  // the query starts with CYPHER 25
  // Neo4j dialect: the names bound before the reading clause being checked
  // (outer scope, earlier parts, earlier clauses of this part); null when
  // no clause list is being walked.
  const std::unordered_set<std::string>* bound_before_ = nullptr;
  std::string_view text_;
  Scope scope_;
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
  std::vector<ValidationDiagnostic> diagnostics_;
  // The closest name in `candidates`, looked up once per name and list.
  std::optional<std::string_view> closest(std::string_view name, const NameIndex& candidates);

  // Suggestion candidates: made here (own_names_) or handed in.
  std::optional<SchemaNames> own_names_;
  const SchemaNames* names_;
  std::unordered_map<std::string, std::optional<std::string_view>> closest_memo_;
  uint64_t distance_computations_ = 0;
};

// Free helpers of the checks.
// The names of a label expression in written order, each once.
std::vector<std::string> label_expression_names(const ast::LabelExpr& expr);
// The names a match may carry: those not under a negation.
std::vector<std::string> admitted_names(const ast::LabelExpr& expr);
std::optional<std::string_view> closest_match(std::string_view name,
                                              const std::vector<std::string_view>& candidates);
std::optional<Suggestion> label_suggestion(std::string_view name,
                                           const std::vector<std::string_view>& candidates);
bool contains_aggregate(const ast::Expr& expr);
// Whether `candidate` is close to `name` (an edit distance that counts a swap
// of two adjacent characters as one edit, at most max(1, characters / 4),
// letter case ignored) and nearer than every other of `candidates`.
bool is_safe_suggestion(std::string_view name, std::string_view candidate,
                        const std::vector<std::string_view>& candidates);
// The byte range of a recorded span; nothing for a span that was not recorded.
std::optional<ByteRange> byte_range(const ast::SourceSpan& span);
// The i-th of a list of spans, when the list has it.
std::optional<ByteRange> byte_range(const ast::Vec<ast::SourceSpan>* spans, size_t i);
std::optional<ByteRange> byte_range(std::span<const ast::SourceSpan> spans, size_t i);

}  // namespace graphwarden::validator
