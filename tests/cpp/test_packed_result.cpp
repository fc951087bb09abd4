// Packed results: every field comes back as it went in, recurring texts are
// kept once, and the real corpora round-trip in both dialects.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "parser/dialect.h"
#include "support/testing.h"
#include "validator/packed_result.h"
#include "validator/validator.h"

namespace {

using namespace graphwarden;
using validator::PackedResult;
using validator::ValidationDiagnostic;
using validator::ValidationResult;
using List = PackedResult::List;

// The result read through the accessors, field by field, without unpack().
ValidationResult read_back(const PackedResult& packed) {
  ValidationResult r;
  r.is_valid = packed.is_valid();
  // The pointers lead into r, so filling the lists in the loop below fills the result that is
  // returned.
  const std::pair<List, std::vector<std::string>*> lists[] = {
      {List::Errors, &r.errors},
      {List::SyntaxErrors, &r.syntax_errors},
      {List::SemanticErrors, &r.semantic_errors},
      {List::Warnings, &r.warnings},
  };
  for (const auto& [list, texts] : lists) {
    for (size_t i = 0; i < packed.size(list); ++i) texts->emplace_back(packed.text(list, i));
  }
  // An absent fixed query stays nullopt, while an empty one becomes an empty string; the
  // comparison with the original tells them apart.
  if (auto fixed = packed.fixed_query()) r.fixed_query = std::string(*fixed);
  for (size_t i = 0; i < packed.diagnostic_count(); ++i) {
    r.diagnostics.push_back(packed.diagnostic(i));
  }
  return r;
}

// Compares the two ways of reading separately: a fault in unpack() alone or in one accessor alone
// still shows. Both comparisons use the result's own equality.
void check_round_trip(const ValidationResult& r) {
  const PackedResult::Ptr packed = PackedResult::pack(r);
  REQUIRE(packed);
  CHECK(packed->unpack() == r);
  CHECK(read_back(*packed) == r);
}

// Fills the suggestion, position, span, location and edit, so that a part lost in packing makes
// the results unequal. The caller picks the message, which lets it share a text with the result's
// lists.
ValidationDiagnostic full_diagnostic(std::string message) {
  ValidationDiagnostic d{validator::DiagnosticCode::UnknownNodeLabel, validator::Severity::Error,
                         std::move(message),
                         validator::Suggestion{":Persn", ":Person", "Replace \"it\""},
                         std::pair<uint32_t, uint32_t>{2, 7}};
  d.span = validator::ByteRange{3, 9};
  d.location = validator::Location{2, 7, 3, 9};
  d.edit = validator::TextEdit{{3, 9}, ":Person"};
  d.suggestion_safe = false;
  return d;
}

}  // namespace

TEST_CASE("packed result: every field of a hand-made result comes back") {
  SUBCASE("nothing found") { check_round_trip(ValidationResult{}); }
  SUBCASE("every optional part present, texts shared across lists") {
    ValidationResult r;
    r.is_valid = false;
    // The empty text is a list item of its own and has to keep its place and count.
    r.errors = {"Unknown node label: :Persn", ""};
    r.semantic_errors = r.errors;
    r.warnings = {"tab\there", "\xc3\xa9t\xc3\xa9"};
    r.fixed_query = "MATCH (n:Person) RETURN n";
    // The first message repeats errors[0] and the second is empty, so both texts recur in the
    // lists and the diagnostics.
    r.diagnostics = {full_diagnostic(r.errors[0]), full_diagnostic("")};
    // The opposite of full_diagnostic: no optional part is set, and the message equals the first
    // warning. Coming after two full diagnostics, it would show parts carried over from a
    // neighbour.
    ValidationDiagnostic bare{validator::DiagnosticCode::CartesianProduct,
                              validator::Severity::Warning, "tab\there", std::nullopt,
                              std::nullopt};
    bare.suggestion_safe = true;
    r.diagnostics.push_back(bare);
    check_round_trip(r);
  }
  // Present but empty has to differ from absent: the fixed query, the suggestion and the edit are
  // all set here, yet hold empty texts.
  SUBCASE("an empty fixed query and a suggestion of empty texts") {
    ValidationResult r;
    r.is_valid = false;
    r.fixed_query = "";
    ValidationDiagnostic d = full_diagnostic("m");
    d.suggestion = validator::Suggestion{};
    d.edit = validator::TextEdit{{0, 0}, ""};
    r.diagnostics = {d};
    check_round_trip(r);
  }
  SUBCASE("many texts, most of them recurring") {
    ValidationResult r;
    r.is_valid = false;
    for (int i = 0; i < 300; ++i) {
      // The remainder leaves 40 distinct messages, "error 0" to "error 39"; i = 41 gives "error 1"
      // again. Each is used by the errors, the semantic errors and the diagnostics.
      r.errors.push_back("error " + std::to_string(i % 40));
      r.diagnostics.push_back(full_diagnostic(r.errors.back()));
    }
    r.semantic_errors = r.errors;
    check_round_trip(r);
  }
}

TEST_CASE("packed result: each distinct text is kept once") {
  ValidationResult r;
  r.is_valid = false;
  const std::string message(200, 'x');
  const std::string other(200, 'y');
  for (int i = 0; i < 50; ++i) {
    // Odd rounds take one text and even rounds the other, 25 times each, and the diagnostic
    // repeats the text just added.
    r.errors.push_back(i % 2 ? message : other);
    r.diagnostics.push_back({validator::DiagnosticCode::UnknownNodeLabel,
                             validator::Severity::Error, r.errors.back(), std::nullopt,
                             std::nullopt});
  }
  r.semantic_errors = r.errors;
  const PackedResult::Ptr packed = PackedResult::pack(r);
  CHECK(packed->unpack() == r);
  // 150 references to two texts of 200 bytes: kept once each, the block
  // holds far less than the 30,000 bytes of the copies.
  CHECK(packed->block_size() < 15000);
}

TEST_CASE("packed result: the results of the real corpora round-trip in both dialects") {
  const validator::Graphwarden core(testing::movie_schema());
  const validator::Graphwarden neo4j(testing::movie_schema(), parser::Dialect::Neo4j);
  size_t with_findings = 0;
  for (std::string_view corpus : testing::kQueryCorpora) {
    // One absent corpus ends the whole test, because the total checked at the end counts on all of
    // them.
    if (!testing::corpus_present(corpus)) return;
    for (const std::string& query : testing::read_queries(testing::corpus_dir() / corpus)) {
      for (const validator::Graphwarden* g : {&core, &neo4j}) {
        const ValidationResult r = g->validate(query);
        // Results without findings are skipped so that the counter covers just those that have
        // something to pack.
        if (r.nothing_found()) continue;
        ++with_findings;
        const PackedResult::Ptr packed = PackedResult::pack(r);
        // Reports the query and goes on, so one run lists every query that packing changes.
        if (packed->unpack() != r) FAIL_CHECK("changed by packing: " << query);
      }
    }
  }
  // Keeps the test from passing on nearly empty input. A query can count twice, once for each
  // dialect.
  CHECK(with_findings > 10000);
}
