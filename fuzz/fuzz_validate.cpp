// Fuzz target: validate arbitrary text against a fixed schema. Covers the
// parser, the builder, the semantic walk and the auto-correction, and checks
// that the result record is consistent with itself and with the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "parser/parse.h"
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

const validator::Graphwarden& shared_validator() {
  static const validator::Graphwarden instance(make_schema());
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::to_python_text(data, size);
  const validator::ValidationResult r = shared_validator().validate(text);

  GW_FUZZ_CHECK(r.is_valid == r.errors.empty());
  GW_FUZZ_CHECK(r.syntax_errors.size() <= 1);
  GW_FUZZ_CHECK(r.syntax_errors.empty() || r.semantic_errors.empty());
  GW_FUZZ_CHECK(r.errors.size() == r.syntax_errors.size() + r.semantic_errors.size());

  const bool parses = parser::parse(text).has_value();
  GW_FUZZ_CHECK(parses == r.syntax_errors.empty());

  if (!r.syntax_errors.empty()) {
    // One E101 and nothing else.
    GW_FUZZ_CHECK(r.errors == r.syntax_errors);
    GW_FUZZ_CHECK(r.diagnostics.size() == 1);
    GW_FUZZ_CHECK(r.diagnostics[0].code == DiagnosticCode::ParseError);
    GW_FUZZ_CHECK(r.diagnostics[0].message == r.syntax_errors[0]);
    GW_FUZZ_CHECK(!r.diagnostics[0].suggestion.has_value());
    GW_FUZZ_CHECK(r.warnings.empty() && !r.fixed_query.has_value());
    GW_FUZZ_CHECK(fuzz::is_valid_utf8(r.syntax_errors[0]));
    return 0;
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
  return 0;
}
