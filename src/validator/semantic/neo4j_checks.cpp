// The checks that differ in the Neo4j dialect: function calls against the
// table of Neo4j 5's built-in functions (with the removed ones and patterns
// used as values as errors), the names of label expressions, and property
// reads through type or label alternatives, which fail only when none of the
// alternatives declares the property.
#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include "validator/semantic/known_functions.h"
#include "validator/semantic/neo4j_functions.h"
#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {
namespace {

// The property argument as written (n.name), for the message of exists(n.name).
std::string property_text(const ast::FunctionCall& call) {
  // The text comes out only for a single argument that reads a property directly on a variable:
  // n.name gives "n.name". For n.address.city the expression under the outer property is another
  // property, not a variable, so the generic "x.prop" is used, as it is for any other shape or
  // argument count.
  if (call.args.size() == 1) {
    if (const auto* prop = call.args[0].get_if<ast::Property>()) {
      if (const auto* var = prop->expr->get_if<ast::Variable>()) return var->name + "." + prop->key;
    }
  }
  return "x.prop";
}

// Fills the table's replacement text with the user's own property. Only the first "{property}"
// marker is replaced, and a text without the marker comes back unchanged. A template such as
// "{property} IS NOT NULL" would turn into "n.name IS NOT NULL" for exists(n.name).
std::string replacement_text(const Neo4jFunction& f, const ast::FunctionCall& call) {
  std::string out(f.replacement);
  const std::string_view marker = "{property}";
  if (size_t at = out.find(marker); at != std::string::npos) {
    out.replace(at, marker.size(), property_text(call));
  }
  return out;
}

// The arguments Neo4j reads as bare words: the function, the argument's
// position and the words allowed there.
struct WordArgument {
  std::string_view function;
  size_t index;
  // Six slots fit the longest row. Rows with fewer words leave the rest empty, and
  // is_word_argument skips empty slots, so a longer row needs a larger array here.
  std::array<std::string_view, 6> words;
};
// Positions count from zero: the word of normalize(s, NFC) is argument 1, the coordinate type of
// vector(...) argument 2. A function may take a second row if it ever reads words at two
// positions, because the lookup goes through all rows.
constexpr WordArgument kWordArguments[] = {
    {"normalize", 1, {"NFC", "NFD", "NFKC", "NFKD"}},
    // Cypher 25.
    {"vector", 2, {"INTEGER8", "INTEGER16", "INTEGER32", "INTEGER64", "FLOAT32", "FLOAT64"}},
    {"vector_distance",
     2,
     {"EUCLIDEAN", "EUCLIDEAN_SQUARED", "MANHATTAN", "COSINE", "DOT", "HAMMING"}},
    {"vector_norm", 1, {"EUCLIDEAN", "MANHATTAN"}},
};

// Strips one pair of enclosing backticks so that a quoted name can be looked up in the schema. The
// length test keeps a lone backtick from counting as both ends. The result is a view into the
// caller's string, which must outlive it.
std::string_view unquoted_name(std::string_view name) {
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

// Walks the expression depth first, left to right, and appends each name once, spelled as written,
// backticks included. The linear duplicate search keeps the written order, which a set would lose.
void collect_names(const ast::LabelExpr& expr, bool admitted_only, std::vector<std::string>& out) {
  switch (expr.op) {
    case ast::LabelOp::Name:
      if (std::find(out.begin(), out.end(), expr.name) == out.end()) out.push_back(expr.name);
      break;
    case ast::LabelOp::Any: break;
    case ast::LabelOp::Negation:
      // The whole operand is skipped, not just a name directly below: !(A|B) adds nothing when
      // only admitted names are wanted. Otherwise the case falls through to the operand loop and
      // adds A and B.
      if (admitted_only) break;
      [[fallthrough]];
    case ast::LabelOp::Conjunction:
    case ast::LabelOp::Disjunction:
      for (const ast::LabelExpr& operand : expr.operands) {
        collect_names(operand, admitted_only, out);
      }
      break;
  }
}

}  // namespace

// Includes the names under a negation, so (A|B)&!C gives A, B, C; admitted_names gives A, B for
// the same expression.
std::vector<std::string> label_expression_names(const ast::LabelExpr& expr) {
  std::vector<std::string> out;
  collect_names(expr, /*admitted_only=*/false, out);
  return out;
}

// The order written is kept, which matters to users of such lists that quote the first declared
// name in a message.
std::vector<std::string> admitted_names(const ast::LabelExpr& expr) {
  std::vector<std::string> out;
  collect_names(expr, /*admitted_only=*/true, out);
  return out;
}

// The caller must pass an index below call.args.size(); it is not checked here. A variable in
// scope takes precedence over a word: after WITH 'NFD' AS NFC, the NFC in normalize(s, NFC) is a
// variable again. Function name and word are both compared without regard to case.
bool SemanticValidator::is_word_argument(const ast::FunctionCall& call, size_t index) const {
  if (dialect_ != parser::Dialect::Neo4j) return false;
  const auto* var = call.args[index].get_if<ast::Variable>();
  if (!var || scope_.find(var->name) != scope_.end()) return false;
  for (const WordArgument& w : kWordArguments) {
    if (w.index != index || !detail::iequal(call.name, w.function)) continue;
    for (std::string_view word : w.words) {
      if (!word.empty() && detail::iequal(var->name, word)) return true;
    }
  }
  return false;
}

// Looks at the expression itself and not below it, so a caller has to pass each place where a
// value can stand.
void SemanticValidator::check_pattern_value(const ast::Expr& expr) {
  if (!expr.get_if<ast::PatternPredicate>()) return;
  push_error(DiagnosticCode::PatternExpressionAsValue,
             "A pattern used as a value was removed in Neo4j 5: use COUNT { (a)-->() } for the "
             "number of matches, EXISTS { (a)-->() } for whether there is one, or "
             "[p = (a)-->() | p] for the paths",
             std::nullopt, byte_range(expr.span));
}

// The steps run from the most specific finding to the most general: patterns as arguments, the
// table lookup, the status of the row, then argument counts and kinds. The early returns keep a
// call that is already reported as removed or unknown from also being measured against a
// signature.
void SemanticValidator::check_function_call_neo4j(const ast::FunctionCall& call) {
  // A pattern as argument: exists() tests it; size() of it and any other
  // use as a value were removed.
  if (call.args.size() == 1 && call.args[0].get_if<ast::PatternPredicate>()) {
    if (detail::iequal(call.name, "size")) {
      push_error(DiagnosticCode::SizeOfPattern,
                 "size() of a pattern was removed in Neo4j 5: count the matches with "
                 "COUNT { (a)-->() } instead of size((a)-->())",
                 std::nullopt, byte_range(call.span));
      return;
    }
  }
  // exists() is left out because a pattern is a legitimate argument for it; for other functions
  // each argument that is a pattern is reported.
  if (!detail::iequal(call.name, "exists")) {
    for (const ast::Expr& arg : call.args) check_pattern_value(arg);
  }
  const Neo4jFunction* f = find_neo4j_function(call.name);
  // One name covers two cases that only the argument tells apart. With a property, exists(n.name),
  // the row of the removed form is fetched instead; with a pattern, exists((a)-->()), the row
  // found first stays in force.
  if (f && f->name == "exists" && call.args.size() == 1 &&
      call.args[0].kind() == ast::ExprKind::Property) {
    f = find_removed_neo4j_function(call.name);
  }
  if (!f) {
    push_unknown_function(call, "if this is a user-defined function, ignore this warning");
    return;
  }
  // Without Cypher 25 the function counts as unknown, but with a hint that names the way to get it
  // rather than the one about user-defined functions.
  if (f->status == Neo4jFunction::Status::Cypher25Only && !cypher25_) {
    push_unknown_function(call,
                          "it exists only in Cypher 25: start the query with CYPHER 25 to use it");
    return;
  }
  if (f->status == Neo4jFunction::Status::Removed) {
    std::string message = "Function " + call.name + "()";
    if (f->name == "exists") message += " with a property argument";
    message.append(" was removed in Neo4j ").append(f->removed_in).append("; use ");
    message += replacement_text(*f, call);
    message += " instead";
    push_error(DiagnosticCode::RemovedFunction, std::move(message), std::nullopt,
               byte_range(call.span));
    return;
  }
  // is_numeric_aggregate compares names byte for byte with a lower-case table, so percentileCont
  // has to become percentilecont first. The message texts keep the spelling of the call.
  std::string lower(call.name);
  for (char& c : lower) c = detail::ascii_lower(c);
  check_call_shape(call, f->min_args, f->max_args, f->aggregate, is_numeric_aggregate(lower));
}

// ---------------------------------------------------------------------------
// Alternatives.

// One name of several (labels of one node, types of one relationship):
// schema properties of the declared names, in the order written.
const schema::StringSet* SemanticValidator::declared_properties(std::string_view name,
                                                                bool& is_node) const {
  // Labels are tried before relationship types, so a name declared as both counts as a label. When
  // neither is declared the result is null and is_node keeps its old value, so read it only after
  // a non-null result.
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
    std::span<const std::string> names, bool nodes) const {
  std::vector<std::string_view> all;
  for (const std::string& name : names) {
    std::vector<std::string_view> props = nodes ? schema_.node_properties(unquoted_name(name))
                                                : schema_.rel_properties(unquoted_name(name));
    for (std::string_view p : props) {
      // The first appearance decides the place: if Person has age and name and Company has name
      // and size, the result is age, name, size.
      if (std::find(all.begin(), all.end(), p) == all.end()) all.push_back(p);
    }
  }
  return all;
}

void SemanticValidator::push_unknown_in_alternatives(DiagnosticCode code, std::string message,
                                                     const std::string& key,
                                                     std::span<const std::string> declared,
                                                     bool nodes, std::optional<ByteRange> span) {
  // The suggestion is drawn from all declared alternatives, although the message names just the
  // first: a misspelt key may be closest to a property of the second label.
  const std::vector<std::string_view> names = union_properties(declared, nodes);
  const NameIndex candidates(names);
  const std::optional<std::string_view> candidate = candidates.closest(unquoted_name(key));
  push_name_error(code, std::move(message), key, candidate, candidates, span, false);
}

void SemanticValidator::validate_property_access_alternatives(
    std::string_view variable, std::span<const std::string> names,
    std::span<const std::string> keys, std::span<const ast::SourceSpan> key_spans) {
  // Each key is judged on its own, and the list of declared names is rebuilt for it.
  for (size_t k = 0; k < keys.size(); ++k) {
    const std::string& key = keys[k];
    // The declared names of the kind of the first declared one.
    std::vector<std::string> declared;
    bool nodes = false;
    bool found = false;
    for (const std::string& name : names) {
      bool is_node = false;
      const schema::StringSet* props = declared_properties(name, is_node);
      // The first declared name fixes the kind; later names of the other kind are left out. With
      // Person a label and KNOWS a relationship type, the names Person, KNOWS are judged as labels
      // and KNOWS is ignored.
      if (!props || (!declared.empty() && is_node != nodes)) continue;
      if (declared.empty()) nodes = is_node;
      declared.push_back(name);
      if (props->find(unquoted_name(key)) != props->end()) found = true;
    }
    // With no declared name there is nothing to compare against, so nothing is said. One
    // alternative that has the key is enough: for a node that is A or B, n.age passes if B alone
    // declares age.
    if (declared.empty() || found) continue;
    std::string message = "Unknown property '" + key + "' on variable '";
    message.append(variable).append(nodes ? "' with label :" : "' with relationship type :");
    message += declared.front();
    push_unknown_in_alternatives(
        nodes ? DiagnosticCode::UnknownNodePropertyOnVar : DiagnosticCode::UnknownRelPropertyOnVar,
        std::move(message), key, declared, nodes, byte_range(key_spans, k));
  }
}

void SemanticValidator::check_map_keys_alternatives(std::span<const std::string> names,
                                                    const ast::ExprMap& map, bool nodes) {
  // Here the caller states the kind, so names are looked up as that kind alone. The two vectors
  // run in parallel: sets[i] holds the properties of declared[i].
  std::vector<std::string> declared;
  std::vector<const schema::StringSet*> sets;
  for (const std::string& name : names) {
    const schema::StringSet* props = nullptr;
    if (nodes) {
      props = schema_.node_property_set(unquoted_name(name));
    } else if (const schema::RelDef* def = schema_.find_rel(unquoted_name(name))) {
      props = &def->properties;
    }
    if (!props) continue;  // undeclared: E201 or E211
    declared.push_back(name);
    sets.push_back(props);
  }
  if (declared.empty()) return;
  for (size_t k = 0; k < map.entries.size(); ++k) {
    const std::string& key = map.entries[k].first;
    // A key passes as soon as one declared alternative has it; the error below therefore means
    // that none of them does.
    if (std::any_of(sets.begin(), sets.end(), [&](const schema::StringSet* props) {
          return props->find(unquoted_name(key)) != props->end();
        })) {
      continue;
    }
    std::string message = "Unknown property '" + key + "' for ";
    message += nodes ? "node label :" : "relationship type :";
    message += declared.front();
    push_unknown_in_alternatives(
        nodes ? DiagnosticCode::UnknownNodeProperty : DiagnosticCode::UnknownRelProperty,
        std::move(message), key, declared, nodes, byte_range(&map.key_spans, k));
  }
}

}  // namespace graphwarden::validator
