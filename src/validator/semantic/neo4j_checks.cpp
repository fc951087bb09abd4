// The checks that differ in the Neo4j dialect: function calls against the
// table of Neo4j 5's built-in functions (with the removed ones as errors),
// and property reads through type or label alternatives, which fail only
// when none of the alternatives declares the property.
#include <algorithm>
#include <string>
#include <variant>

#include "validator/semantic/known_functions.h"
#include "validator/semantic/neo4j_functions.h"
#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {
namespace {

std::string expected_arity(const Neo4jFunction& f) {
  if (!f.max_args) return "at least " + std::to_string(f.min_args);
  if (*f.max_args == f.min_args) return std::to_string(f.min_args);
  return std::to_string(f.min_args) + "-" + std::to_string(*f.max_args);
}

// The property argument as written (n.name), for the removed property tests.
std::string property_text(const ast::FunctionCall& call) {
  if (call.args.size() == 1) {
    if (const auto* prop = call.args[0].get_if<ast::Property>()) {
      if (const auto* var = prop->expr->get_if<ast::Variable>()) return var->name + "." + prop->key;
    }
  }
  return "x.prop";
}

std::string replacement_text(const Neo4jFunction& f, const ast::FunctionCall& call) {
  std::string out(f.replacement);
  const std::string_view marker = "{property}";
  if (size_t at = out.find(marker); at != std::string::npos) {
    out.replace(at, marker.size(), property_text(call));
  }
  return out;
}

// The normal forms `normalize` takes as a bare word.
bool is_normal_form(std::string_view word) {
  return word == "NFC" || word == "NFD" || word == "NFKC" || word == "NFKD";
}

std::string_view unquoted_name(std::string_view name) {
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

}  // namespace

bool SemanticValidator::is_word_argument(const ast::FunctionCall& call, size_t index) const {
  if (dialect_ != parser::Dialect::Neo4j) return false;
  if (index != 1 || call.args.size() != 2 || !detail::iequal(call.name, "normalize")) return false;
  const auto* var = call.args[1].get_if<ast::Variable>();
  return var && is_normal_form(var->name) && scope_.find(var->name) == scope_.end();
}

void SemanticValidator::check_function_call_neo4j(const ast::FunctionCall& call) {
  const Neo4jFunction* f = find_neo4j_function(call.name);
  if (f && f->name == "exists" && call.args.size() == 1 &&
      call.args[0].kind() == ast::ExprKind::Property) {
    f = find_removed_neo4j_function(call.name);
  }
  if (!f) {
    push_warning(DiagnosticCode::UnknownFunction,
                 "Unknown function " + call.name +
                     "(); if this is a user-defined function, ignore this warning");
    return;
  }
  if (f->status == Neo4jFunction::Status::Cypher25Only && !cypher25_) {
    push_warning(DiagnosticCode::UnknownFunction,
                 "Unknown function " + call.name +
                     "(); it exists only in Cypher 25: start the query with CYPHER 25 to use it");
    return;
  }
  if (f->status == Neo4jFunction::Status::Removed) {
    std::string message = "Function " + call.name + "()";
    if (f->name == "exists") message += " with a property argument";
    message.append(" was removed in Neo4j ").append(f->removed_in).append("; use ");
    message += replacement_text(*f, call);
    message += " instead";
    push_error(DiagnosticCode::RemovedFunction, std::move(message), std::nullopt);
    return;
  }
  const size_t count = call.args.size();
  if (count < f->min_args || (f->max_args && count > *f->max_args)) {
    push_error(DiagnosticCode::WrongArity,
               "Function " + call.name + "() expects " + expected_arity(*f) +
                   " argument(s), got " + std::to_string(count),
               std::nullopt);
  }
  if (call.distinct && !f->aggregate) {
    push_warning(DiagnosticCode::DistinctOnNonAggregate,
                 "DISTINCT is used with non-aggregate function " + call.name +
                     "(); DISTINCT only has meaning with aggregate functions");
  }
  std::string lower(call.name);
  for (char& c : lower) c = detail::ascii_lower(c);
  if (is_numeric_aggregate(lower)) {
    for (const ast::Expr& arg : call.args) {
      if (arg.kind() != ast::ExprKind::String) continue;
      push_error(DiagnosticCode::AggregateStringArg,
                 "Aggregate function " + call.name +
                     "() received a string literal; expected a numeric expression",
                 std::nullopt);
    }
  }
}

// ---------------------------------------------------------------------------
// Alternatives.

// One name of several (labels of one node, types of one relationship):
// schema properties of the declared names, in the order written.
const schema::StringSet* SemanticValidator::declared_properties(std::string_view name,
                                                                bool& is_node) const {
  if (const schema::StringSet* props = schema_.node_property_set(unquoted_name(name))) {
    is_node = true;
    return props;
  }
  if (const schema::RelDef* def = schema_.find_rel(unquoted_name(name))) {
    is_node = false;
    return &def->properties;
  }
  return nullptr;
}

// The union of the properties the declared names declare, in the order of
// the names, each name's properties sorted: suggestion candidates.
std::vector<std::string_view> SemanticValidator::union_properties(
    const std::vector<std::string>& names, bool nodes) const {
  std::vector<std::string_view> all;
  for (const std::string& name : names) {
    std::vector<std::string_view> props = nodes ? schema_.node_properties(unquoted_name(name))
                                                : schema_.rel_properties(unquoted_name(name));
    for (std::string_view p : props) {
      if (std::find(all.begin(), all.end(), p) == all.end()) all.push_back(p);
    }
  }
  return all;
}

void SemanticValidator::validate_property_access_alternatives(
    std::string_view variable, const std::vector<std::string>& names,
    const std::vector<std::string>& keys, const std::vector<ast::SourceSpan>* key_spans) {
  const std::string* first = nullptr;
  bool first_is_node = false;
  for (size_t k = 0; k < keys.size(); ++k) {
    const std::string& key = keys[k];
    bool declared_somewhere = false;
    bool any_declared = false;
    for (const std::string& name : names) {
      bool is_node = false;
      const schema::StringSet* props = declared_properties(name, is_node);
      if (!props) continue;
      if (!any_declared) {
        first = &name;
        first_is_node = is_node;
      }
      any_declared = true;
      if (props->find(unquoted_name(key)) != props->end()) {
        declared_somewhere = true;
        break;
      }
    }
    if (!any_declared || declared_somewhere) continue;
    std::vector<std::string> same_kind;
    for (const std::string& name : names) {
      bool is_node = false;
      if (declared_properties(name, is_node) && is_node == first_is_node) same_kind.push_back(name);
    }
    std::vector<std::string_view> candidates = union_properties(same_kind, first_is_node);
    std::optional<std::string_view> candidate = closest_match(unquoted_name(key), candidates);
    std::string message = "Unknown property '" + key + "' on variable '";
    message.append(variable).append(first_is_node ? "' with label :" : "' with relationship type :");
    message += *first;
    if (candidate) message.append(", did you mean .").append(*candidate).append("?");
    push_name_error(first_is_node ? DiagnosticCode::UnknownNodePropertyOnVar
                                  : DiagnosticCode::UnknownRelPropertyOnVar,
                    std::move(message), key, candidate, candidates, byte_range(key_spans, k),
                    false);
  }
}

void SemanticValidator::check_map_keys_alternatives(const std::vector<std::string>& names,
                                                    const ast::ExprMap& map, bool nodes) {
  for (size_t k = 0; k < map.entries.size(); ++k) {
    const std::string& key = map.entries[k].first;
    const std::string* first = nullptr;
    bool declared_somewhere = false;
    std::vector<std::string> declared;
    for (const std::string& name : names) {
      const schema::StringSet* props = nullptr;
      if (nodes) {
        props = schema_.node_property_set(unquoted_name(name));
      } else if (const schema::RelDef* def = schema_.find_rel(unquoted_name(name))) {
        props = &def->properties;
      }
      if (!props) continue;
      if (!first) first = &name;
      declared.push_back(name);
      if (props->find(unquoted_name(key)) != props->end()) declared_somewhere = true;
    }
    if (!first || declared_somewhere) continue;
    std::vector<std::string_view> candidates = union_properties(declared, nodes);
    std::optional<std::string_view> candidate = closest_match(unquoted_name(key), candidates);
    std::string message = "Unknown property '" + key + "' for ";
    message += nodes ? "node label :" : "relationship type :";
    message += *first;
    if (candidate) message.append(", did you mean .").append(*candidate).append("?");
    push_name_error(nodes ? DiagnosticCode::UnknownNodeProperty : DiagnosticCode::UnknownRelProperty,
                    std::move(message), key, candidate, candidates,
                    byte_range(&map.key_spans, k), false);
  }
}

}  // namespace graphwarden::validator
