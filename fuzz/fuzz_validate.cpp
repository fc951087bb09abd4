// Fuzz target: validate arbitrary text against a fixed schema, in both
// dialects. Covers the parser, the builder, the semantic walk and the
// auto-correction, and checks that the result record is consistent with
// itself and with the parser, and that its JSON is well-formed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "json_syntax.h"
#include "parser/parse.h"
#include "validator/result_render.h"
#include "validator/validator.h"

namespace {

using namespace graphwarden;
using validator::DiagnosticCode;
using validator::Severity;

schema::Schema make_schema() {
  schema::Schema s;
  s.nodes["Person"] = {"name", "age", "email", "born"};
  s.nodes["Movie"] = {"title", "released", "tagline"};
  s.nodes["Company"] = {"name", "founded"};
  s.nodes["Genre"] = {};
  s.relationships["ACTED_IN"] = {"Person", "Movie", {"roles"}};
  s.relationships["DIRECTED"] = {"Person", "Movie", {}};
  s.relationships["WORKS_AT"] = {"Person", "Company", {"since", "role"}};
  s.relationships["KNOWS"] = {"Person", "Person", {"since"}};
  s.relationships["IN_GENRE"] = {"Movie", "Genre", {}};
  return s;
}

const validator::Graphwarden& shared_validator(parser::Dialect dialect) {
  static const validator::Graphwarden core(make_schema());
  static const validator::Graphwarden neo4j(make_schema(), parser::Dialect::Neo4j);
  return dialect == parser::Dialect::Core ? core : neo4j;
}

void check(const std::string& text, parser::Dialect dialect) {
  const validator::ValidationResult r = shared_validator(dialect).validate(text);
  GW_FUZZ_CHECK(fuzz::is_json(validator::to_json(r)));

  GW_FUZZ_CHECK(r.is_valid == r.errors.empty());
  GW_FUZZ_CHECK(r.syntax_errors.size() <= (dialect == parser::Dialect::Core ? 1u : 2u));
  GW_FUZZ_CHECK(r.syntax_errors.empty() || r.semantic_errors.empty());
  GW_FUZZ_CHECK(r.errors.size() == r.syntax_errors.size() + r.semantic_errors.size());

  const bool parses = parser::parse(text, dialect).has_value();
  GW_FUZZ_CHECK(parses == r.syntax_errors.empty());

  if (!r.syntax_errors.empty()) {
    // One E101, in the Neo4j dialect possibly followed by what to write
    // instead, and nothing else.
    GW_FUZZ_CHECK(r.errors == r.syntax_errors);
    GW_FUZZ_CHECK(r.diagnostics.size() == r.syntax_errors.size());
    GW_FUZZ_CHECK(r.diagnostics[0].code == DiagnosticCode::ParseError);
    for (size_t i = 0; i < r.diagnostics.size(); ++i) {
      const validator::ValidationDiagnostic& d = r.diagnostics[i];
      GW_FUZZ_CHECK(d.message == r.syntax_errors[i]);
      GW_FUZZ_CHECK(d.severity == Severity::Error && !d.suggestion.has_value());
      GW_FUZZ_CHECK(i == 0 || d.code != DiagnosticCode::ParseError);
      GW_FUZZ_CHECK(fuzz::is_valid_utf8(d.message));
    }
    GW_FUZZ_CHECK(r.warnings.empty() && !r.fixed_query.has_value());
    return;
  }

  // The diagnostics, split by severity, are exactly the two message lists.
  GW_FUZZ_CHECK(r.errors == r.semantic_errors);
  size_t errors = 0, warnings = 0;
  bool all_fixable = true;
  for (const validator::ValidationDiagnostic& d : r.diagnostics) {
    GW_FUZZ_CHECK(d.code != DiagnosticCode::ParseError);
    GW_FUZZ_CHECK(d.severity == validator::severity_of(d.code));
    GW_FUZZ_CHECK(!d.position.has_value());
    GW_FUZZ_CHECK(fuzz::is_valid_utf8(d.message));
    if (d.suggestion) {
      GW_FUZZ_CHECK(fuzz::is_valid_utf8(d.suggestion->original));
      GW_FUZZ_CHECK(fuzz::is_valid_utf8(d.suggestion->replacement));
      GW_FUZZ_CHECK(fuzz::is_valid_utf8(d.suggestion->description));
    }
    if (d.severity == Severity::Error) {
      GW_FUZZ_CHECK(errors < r.errors.size() && r.errors[errors] == d.message);
      ++errors;
      all_fixable = all_fixable && d.suggestion.has_value();
    } else {
      GW_FUZZ_CHECK(warnings < r.warnings.size() && r.warnings[warnings] == d.message);
      ++warnings;
    }
  }
  GW_FUZZ_CHECK(errors == r.errors.size() && warnings == r.warnings.size());

  // A corrected text exactly when there are errors and every one has a fix.
  GW_FUZZ_CHECK(r.fixed_query.has_value() == (!r.is_valid && all_fixable));
  if (r.fixed_query) GW_FUZZ_CHECK(fuzz::is_valid_utf8(*r.fixed_query));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::to_python_text(data, size);
  check(text, parser::Dialect::Core);
  check(text, parser::Dialect::Neo4j);
  return 0;
}
