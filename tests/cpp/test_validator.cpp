// The validation driver: result assembly, the E101 paths and auto-correction.
#include <doctest/doctest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "schema/schema.h"
#include "support/testing.h"
#include "validator/validator.h"

namespace {

using graphwarden::schema::RelDef;
using graphwarden::schema::Schema;
using graphwarden::validator::apply_fixes;
using graphwarden::validator::auto_correct;
using graphwarden::validator::ByteRange;
using graphwarden::validator::DiagnosticCode;
using graphwarden::validator::FixPair;
using graphwarden::validator::Graphwarden;
using graphwarden::validator::Severity;
using graphwarden::validator::Suggestion;
using graphwarden::validator::TextEdit;
using graphwarden::validator::ValidationDiagnostic;
using graphwarden::validator::ValidationResult;

using graphwarden::testing::movie_schema;

// An error whose suggestion writes `text` over the bytes [begin, end).
ValidationDiagnostic error(uint32_t begin, uint32_t end, std::string text) {
  ValidationDiagnostic d{DiagnosticCode::UnknownNodeLabel, Severity::Error, "m",
                         Suggestion{"o", text, "d"}, std::nullopt};
  d.edit = TextEdit{ByteRange{begin, end}, std::move(text)};
  return d;
}

}  // namespace

TEST_CASE("apply_fixes: textual, left to right, no rescanning") {
  struct Case {
    std::string text;
    std::vector<FixPair> fixes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"MATCH (p:Persn) RETURN p", {{":Persn", ":Person"}}, "MATCH (p:Person) RETURN p"},
      {"aaaa", {{"aa", "a"}}, "aa"},           // occurrences never overlap
      {"ab", {{"a", "aa"}}, "aab"},            // replaced text is not rescanned
      {"ab", {{"a", "b"}, {"b", "c"}}, "cc"},  // a later pair sees earlier output
      {"xyz", {{"q", "r"}}, "xyz"},
      {"", {{"a", "b"}}, ""},
      // An empty original matches at every character boundary, never inside
      // a UTF-8 character.
      {"ab", {{"", "-"}}, "-a-b-"},
      {"", {{"", "-"}}, "-"},
      {"\xc3\xa9x", {{"", "|"}}, "|\xc3\xa9|x|"},
      {"caf\xc3\xa9 caf\xc3\xa9", {{"caf\xc3\xa9", "tea"}}, "tea tea"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(apply_fixes(c.text, c.fixes) == c.expected);
  }
}

TEST_CASE("auto_correct: every error needs a fix; each fix replaces only its own bytes") {
  ValidationDiagnostic warning{DiagnosticCode::UnlabeledFullScan, Severity::Warning, "w",
                               std::nullopt, std::nullopt};
  ValidationDiagnostic bare{DiagnosticCode::UnboundVariable, Severity::Error, "e", std::nullopt,
                            std::nullopt};
  ValidationDiagnostic no_edit = error(0, 1, "b");
  no_edit.edit.reset();
  struct Case {
    std::string text;
    std::vector<ValidationDiagnostic> diagnostics;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Given in any order, applied by position; the other "a"s stay.
      {"a a a", {error(4, 5, "c"), error(0, 1, "b")}, "b a c"},
      // A longer replacement does not shift the later edits.
      {"ab", {error(0, 1, "xyz"), error(1, 2, "")}, "xyz"},
      // Agreeing edits of one occurrence count once.
      {"a", {error(0, 1, "xa"), error(0, 1, "xa")}, "xa"},
      // Disagreeing edits of one occurrence, or overlapping ones: no fix.
      {"a", {error(0, 1, "b"), error(0, 1, "c")}, std::nullopt},
      {"abc", {error(0, 2, "x"), error(1, 3, "y")}, std::nullopt},
      // Touching edits do not overlap; an empty range inserts.
      {"abc", {error(0, 1, "x"), error(1, 1, "-"), error(1, 3, "y")}, "x-y"},
      // Warnings play no part, with or without suggestion.
      {"a", {warning, error(0, 1, "b")}, "b"},
      // An error without a suggestion, or a suggestion with no edit, or an
      // edit outside the text: no fix.
      {"a", {error(0, 1, "b"), bare}, std::nullopt},
      {"a", {no_edit}, std::nullopt},
      {"a", {error(0, 2, "b")}, std::nullopt},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(auto_correct(c.text, c.diagnostics) == c.expected);
  }
}

TEST_CASE("validate: E101 from a syntax failure, with position, and nothing else") {
  Graphwarden gw(movie_schema());
  for (const char* text : {"", "   ", "MATCH (n RETURN n", "MATCH (n:Persn", "\x01\x02\xff"}) {
    std::string query = text;
    CAPTURE(query);
    ValidationResult r = gw.validate(query);
    CHECK_FALSE(r.is_valid);
    REQUIRE(r.diagnostics.size() == 1);
    const ValidationDiagnostic& d = r.diagnostics[0];
    CHECK(d.code == DiagnosticCode::ParseError);
    CHECK(d.severity == Severity::Error);
    CHECK(d.position.has_value());
    CHECK_FALSE(d.suggestion.has_value());
    CHECK(r.errors == std::vector<std::string>{d.message});
    CHECK(r.syntax_errors == r.errors);
    CHECK(r.semantic_errors.empty());
    CHECK(r.warnings.empty());
    CHECK_FALSE(r.fixed_query.has_value());
  }
  ValidationResult r = gw.validate("MATCH (n RETURN n");
  CHECK(r.diagnostics[0].position == std::pair<uint32_t, uint32_t>{1, 10});
  CHECK(r.errors[0].rfind(" --> 1:10", 0) == 0);
}

TEST_CASE("validate: result assembly and auto-correction of whole queries") {
  Graphwarden gw(movie_schema());
  struct Case {
    const char* query;
    bool valid;
    size_t errors;
    size_t warnings;
    std::optional<std::string> fixed;
  };
  const std::vector<Case> cases = {
      {"MATCH (p:Person) RETURN p", true, 0, 0, std::nullopt},
      // Warnings alone leave the query valid and give no fixed text.
      {"MATCH (n) RETURN n", true, 0, 1, std::nullopt},
      {"MATCH (p:Persn) RETURN p", false, 1, 0, "MATCH (p:Person) RETURN p"},
      // Two findings, one fix pair, both places corrected.
      {"MATCH (p:Persn) MATCH (q:Persn) RETURN p, q", false, 2, 0,
       "MATCH (p:Person) MATCH (q:Person) RETURN p, q"},
      // An unknown label without a suggestion blocks the fix of the other.
      {"MATCH (a:Persn), (b:Persnickety) RETURN a, b", false, 2, 1, std::nullopt},
      // An error without suggestion blocks the correction.
      {"MATCH (p:Persn) RETURN x", false, 2, 0, std::nullopt},
      {"MATCH (p:Xyzzy) RETURN p", false, 1, 0, std::nullopt},
      // A fix rewrites the occurrence it is about, not the same text in a
      // string literal or a comment, nor a longer name.
      {"MATCH (p:Person) WHERE p.nme = 'nme' RETURN p // p.nme", false, 1, 0,
       "MATCH (p:Person) WHERE p.name = 'nme' RETURN p // p.nme"},
      {"MATCH (p:Person) RETURN p.nam, p.name", false, 1, 0,
       "MATCH (p:Person) RETURN p.name, p.name"},
      // Procedure calls are not checked.
      {"CALL db.labels()", true, 0, 0, std::nullopt},
      {"CALL db.labels() YIELD label RETURN label", true, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string query = c.query;
    CAPTURE(query);
    ValidationResult r = gw.validate(query);
    CHECK(r.is_valid == c.valid);
    CHECK(r.errors.size() == c.errors);
    CHECK(r.semantic_errors == r.errors);
    CHECK(r.syntax_errors.empty());
    CHECK(r.warnings.size() == c.warnings);
    CHECK(r.diagnostics.size() == c.errors + c.warnings);
    CHECK(r.fixed_query == c.fixed);
  }
  Schema with_long = movie_schema();
  with_long.nodes["Persnickety"] = {};
  ValidationResult r =
      Graphwarden(with_long).validate("MATCH (a:Persn), (b:Persnickety) RETURN a, b");
  CHECK(r.fixed_query == "MATCH (a:Person), (b:Persnickety) RETURN a, b");
}

TEST_CASE("validate: error and warning texts follow the diagnostics in order") {
  Graphwarden gw(movie_schema());
  ValidationResult r = gw.validate("MATCH (a:Persn), (b) RETURN zz, a.nme");
  std::vector<std::string> errors, warnings;
  for (const auto& d : r.diagnostics) {
    (d.severity == Severity::Error ? errors : warnings).push_back(d.message);
  }
  CHECK(errors.size() >= 2);
  CHECK(warnings.size() >= 1);
  CHECK(r.errors == errors);
  CHECK(r.warnings == warnings);
}

namespace {

// A copy, a copy assignment and a move of `original`, which is gone once
// they are made.
std::vector<Graphwarden> copies_outliving(std::unique_ptr<Graphwarden> original) {
  std::vector<Graphwarden> out;
  out.reserve(3);
  out.emplace_back(*original);
  Graphwarden assigned(Schema{});
  assigned = *original;
  out.push_back(std::move(assigned));
  out.emplace_back(std::move(*original));
  original.reset();
  return out;
}

}  // namespace

TEST_CASE("Graphwarden: copies and moves keep working after the original is gone") {
  for (const Graphwarden& gw : copies_outliving(std::make_unique<Graphwarden>(movie_schema()))) {
    ValidationResult r = gw.validate("MATCH (p:Persn)-[:ACTED_IM]->(m:Movie) RETURN p");
    CHECK(r.fixed_query == "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p");
  }
}

TEST_CASE("Graphwarden: copies and moves keep the dialect") {
  using graphwarden::parser::Dialect;
  for (const Graphwarden& gw :
       copies_outliving(std::make_unique<Graphwarden>(movie_schema(), Dialect::Neo4j))) {
    CHECK(gw.dialect() == Dialect::Neo4j);
    ValidationResult r = gw.validate("RETURN toInt('1')");
    REQUIRE(r.diagnostics.size() == 1);
    CHECK(r.diagnostics[0].code == DiagnosticCode::RemovedFunction);
  }
  CHECK(Graphwarden(movie_schema()).dialect() == Dialect::Core);
}

TEST_CASE("Neo4j dialect: only safe suggestions, reversed arrows, fixes only when all are safe") {
  using graphwarden::parser::Dialect;
  Schema s;
  s.nodes["Person"] = {"name"};
  s.nodes["Organization"] = {"name"};
  s.nodes["Movie"] = {"size"};
  s.relationships["HAS_INVESTOR"] = RelDef{"Organization", "Person", {}};
  s.relationships["ACTED_IN"] = RelDef{"Person", "Movie", {}};
  struct Case {
    const char* query;
    Dialect dialect;
    std::string message;  // of the first diagnostic
    std::optional<bool> safe;
    std::optional<std::string> fixed;
  };
  const std::vector<Case> cases = {
      {"MATCH (p:Persn) RETURN p", Dialect::Neo4j,
       "Unknown node label: :Persn, did you mean :Person?", true, "MATCH (p:Person) RETURN p"},
      // `age` is two edits from `name`: a hint and a fix in the default
      // dialect, marked unsafe; nothing in the Neo4j dialect.
      {"MATCH (p:Person) RETURN p.age", Dialect::Core,
       "Unknown property 'age' on variable 'p' with label :Person, did you mean .name?", false,
       "MATCH (p:Person) RETURN p.name"},
      {"MATCH (p:Person) RETURN p.age", Dialect::Neo4j,
       "Unknown property 'age' on variable 'p' with label :Person", std::nullopt, std::nullopt},
      // One unsafe error keeps the safe one from being applied alone.
      {"MATCH (p:Persn)-[:ACTED_IN]->(m:Movie) RETURN m.title", Dialect::Neo4j,
       "Unknown node label: :Persn, did you mean :Person?", true, std::nullopt},
      // A reversed arrow that fits a declared pair.
      {"MATCH (o:Organization)<-[:HAS_INVESTOR]-(p:Person) RETURN o", Dialect::Neo4j,
       "Relationship :HAS_INVESTOR expects source label :Organization, but node has label(s): "
       ":Person",
       true, "MATCH (o:Organization)-[:HAS_INVESTOR]->(p:Person) RETURN o"},
      {"MATCH (p:Person)-[:ACTED_IN]->(m:Movie), (p)<-[:ACTED_IN]-(n:Movie) RETURN p",
       Dialect::Neo4j,
       "Relationship :ACTED_IN expects source label :Person, but node has label(s): :Movie", true,
       "MATCH (p:Person)-[:ACTED_IN]->(m:Movie), (p)-[:ACTED_IN]->(n:Movie) RETURN p"},
      {"MATCH (o:Organization)<-[:HAS_INVESTOR]-(p:Person) RETURN o", Dialect::Core,
       "Relationship :HAS_INVESTOR expects source label :Organization, but node has label(s): "
       ":Person",
       std::nullopt, std::nullopt},
      // The reverse fits no pair either: no suggestion.
      {"MATCH (m:Movie)-[:HAS_INVESTOR]->(p:Person) RETURN m", Dialect::Neo4j,
       "Relationship :HAS_INVESTOR expects source label :Organization, but node has label(s): "
       ":Movie",
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.query);
    CAPTURE(static_cast<int>(c.dialect));
    ValidationResult r = Graphwarden(s, c.dialect).validate(c.query);
    REQUIRE_FALSE(r.diagnostics.empty());
    CHECK(r.diagnostics[0].message == c.message);
    CHECK(r.diagnostics[0].suggestion_safe == c.safe);
    CHECK(r.diagnostics[0].suggestion.has_value() == c.safe.has_value());
    CHECK(r.fixed_query == c.fixed);
  }
}

TEST_CASE(
    "Neo4j dialect: literals Neo4j cannot read, at their place; the core dialect reads them") {
  using graphwarden::parser::Dialect;
  struct Case {
    const char* query;
    std::optional<DiagnosticCode> code;  // none: the literal is fine
    uint32_t begin = 0;
    uint32_t end = 0;
  };
  const Case cases[] = {
      {"RETURN 9223372036854775807", std::nullopt},
      {"RETURN 9223372036854775808", DiagnosticCode::IntegerOverflow, 7, 26},
      {"RETURN -9223372036854775808", std::nullopt},
      {"RETURN -9223372036854775809", DiagnosticCode::IntegerOverflow, 8, 27},
      {"RETURN 0x7fffffffffffffff", std::nullopt},
      {"RETURN 0x8000000000000000", DiagnosticCode::IntegerOverflow, 7, 25},
      {"RETURN 0o777777777777777777777", std::nullopt},
      {"RETURN 0o1000000000000000000000", DiagnosticCode::IntegerOverflow, 7, 31},
      {"RETURN 1.7976931348623157e308", std::nullopt},
      {"RETURN 1.8e308", DiagnosticCode::FloatingPointOverflow, 7, 14},
      {"RETURN '\\u00e9\\t\\\\ \\\"'", std::nullopt},
      {"RETURN '\\u00g9'", DiagnosticCode::InvalidUnicodeLiteral, 7, 15},
      {"RETURN 'a\\x'", DiagnosticCode::InvalidEscapeSequence, 7, 12},
  };
  for (const Case& c : cases) {
    const std::string query = c.query;
    CAPTURE(query);
    const ValidationResult neo4j = Graphwarden(Schema{}, Dialect::Neo4j).validate(c.query);
    if (!c.code) {
      CHECK(neo4j.diagnostics.empty());
    } else {
      REQUIRE(neo4j.diagnostics.size() == 1);
      const ValidationDiagnostic& d = neo4j.diagnostics[0];
      CHECK(d.code == *c.code);
      REQUIRE(d.span);
      CHECK(d.span->begin == c.begin);
      CHECK(d.span->end == c.end);
    }
    CHECK(Graphwarden(Schema{}).validate(c.query).diagnostics.empty());
  }
}
