// The validation driver: result assembly, the E101 paths and auto-correction.
#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

#include "schema/schema.h"
#include "validator/validator.h"

namespace {

using graphwarden::schema::RelDef;
using graphwarden::schema::Schema;
using graphwarden::validator::apply_fixes;
using graphwarden::validator::auto_correct;
using graphwarden::validator::DiagnosticCode;
using graphwarden::validator::FixPair;
using graphwarden::validator::Graphwarden;
using graphwarden::validator::Severity;
using graphwarden::validator::Suggestion;
using graphwarden::validator::ValidationDiagnostic;
using graphwarden::validator::ValidationResult;

Schema movie_schema() {
  Schema s;
  s.nodes["Person"] = {"name", "age"};
  s.nodes["Movie"] = {"title", "year"};
  s.relationships["ACTED_IN"] = RelDef{"Person", "Movie", {"role"}};
  return s;
}

ValidationDiagnostic error(std::string original, std::string replacement) {
  return {DiagnosticCode::UnknownNodeLabel, Severity::Error, "m",
          Suggestion{std::move(original), std::move(replacement), "d"}, std::nullopt};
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
      {"aaaa", {{"aa", "a"}}, "aa"},                  // occurrences never overlap
      {"ab", {{"a", "aa"}}, "aab"},                   // replaced text is not rescanned
      {"ab", {{"a", "b"}, {"b", "c"}}, "cc"},         // a later pair sees earlier output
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

TEST_CASE("auto_correct: every error needs a fix; pairs distinct, longest original first") {
  ValidationDiagnostic warning{DiagnosticCode::UnlabeledFullScan, Severity::Warning, "w",
                               std::nullopt, std::nullopt};
  ValidationDiagnostic bare{DiagnosticCode::UnboundVariable, Severity::Error, "e", std::nullopt,
                            std::nullopt};
  // The short fix would destroy the longer one's original if it ran first.
  CHECK(auto_correct("(a:Per), (b:Perso)", {error(":Per", ":P"), error(":Perso", ":Human")}) ==
        "(a:P), (b:Human)");
  // Equal lengths keep their order: the first pair rewrites ab before ba runs.
  CHECK(auto_correct("aba", {error("ab", "ba"), error("ba", "xy")}) == "xya");
  // A repeated pair is applied once (a second run would change "xa" again).
  CHECK(auto_correct("a", {error("a", "xa"), error("a", "xa")}) == "xa");
  // Warnings play no part, with or without suggestion.
  CHECK(auto_correct("a", {warning, error("a", "b")}) == "b");
  CHECK(auto_correct("a", {error("a", "b"), bare}) == std::nullopt);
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
      // A fix also meets the prefix of a longer, correct label.
      {"MATCH (a:Persn), (b:Persnickety) RETURN a, b", false, 2, 1, std::nullopt},
      // An error without suggestion blocks the correction.
      {"MATCH (p:Persn) RETURN x", false, 2, 0, std::nullopt},
      {"MATCH (p:Xyzzy) RETURN p", false, 1, 0, std::nullopt},
      // A property fix is purely textual: it rewrites the string literal too.
      {"MATCH (p:Person) WHERE p.nme = 'nme' RETURN p", false, 1, 0,
       "MATCH (p:Person) WHERE p.name = 'name' RETURN p"},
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
  ValidationResult r = Graphwarden(with_long).validate("MATCH (a:Persn), (b:Persnickety) RETURN a, b");
  CHECK(r.fixed_query == "MATCH (a:Person), (b:Personickety) RETURN a, b");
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

TEST_CASE("Graphwarden: copies and moves keep working after the original is gone") {
  auto original = std::make_unique<Graphwarden>(movie_schema());
  Graphwarden copy(*original);
  Graphwarden assigned(Schema{});
  assigned = *original;
  Graphwarden moved(std::move(*original));
  original.reset();
  for (const Graphwarden* gw : {&copy, &assigned, &moved}) {
    ValidationResult r = gw->validate("MATCH (p:Persn)-[:ACTED_IM]->(m:Movie) RETURN p");
    CHECK(r.fixed_query == "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p");
  }
}

TEST_CASE("Graphwarden: copies and moves keep the dialect") {
  using graphwarden::parser::Dialect;
  auto original = std::make_unique<Graphwarden>(movie_schema(), Dialect::Neo4j);
  Graphwarden copy(*original);
  Graphwarden assigned(Schema{});
  assigned = *original;
  Graphwarden moved(std::move(*original));
  original.reset();
  for (const Graphwarden* gw : {&copy, &assigned, &moved}) {
    CHECK(gw->dialect() == Dialect::Neo4j);
    ValidationResult r = gw->validate("RETURN toInt('1')");
    REQUIRE(r.diagnostics.size() == 1);
    CHECK(r.diagnostics[0].code == DiagnosticCode::RemovedFunction);
  }
  CHECK(Graphwarden(movie_schema()).dialect() == Dialect::Core);
}
