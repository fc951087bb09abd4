// The Neo4j dialect's syntax errors in Cypher's words: the wording of
// typical failures, the table in the docs, and no rule name in any message.
#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "parser/grammar.h"
#include "parser/syntax_failure.h"
#include "parser/syntax_words.h"

namespace {

using namespace graphwarden::parser;
namespace fs = std::filesystem;

const fs::path kRoot = GW_SOURCE_DIR;

SyntaxFailure failure_of(const std::string& text, bool neo4j) {
  auto result = neo4j ? run_neo4j(text) : run_cypher(text);
  REQUIRE(std::holds_alternative<SyntaxFailure>(result));
  return std::get<SyntaxFailure>(result);
}

struct Case {
  const char* text;
  const char* message;
};

}  // namespace

TEST_CASE("syntax words: what Cypher expected, at the place the rules give") {
  const Case cases[] = {
      // A literal of the enclosing rule completes the rules expected there.
      {"MATCH (n RETURN n", "expected \")\", \":\", \"{\", or a parameter"},
      // Names in relationship patterns are types, in node patterns labels.
      {"MATCH (n)-[:]->(m) RETURN n", "expected \"!\", \"%\", \"(\", or a relationship type"},
      {"MATCH (n:) RETURN n", "expected \"!\", \"%\", \"(\", or a label name"},
      {"MATCH (n) WHERE n.x = RETURN n", "expected an expression"},
      {"MATCH (n) SET n RETURN n", "expected \"+=\", \".\", \":\", or \"=\""},
      {"MATCH (a) RETURN a {.name, .}", "expected \"*\" or a property key"},
      {"MATCH (n)-[r:KNOWS*1..]-> RETURN n", "expected \"(\", \"*\", \"+\", or \"{\""},
      // Clauses are named by their keywords, the end of the text last.
      {"MATCH (n) RETRUN n",
       "expected \"(\", \",\", \"-\", \"--\", \";\", \"<\", CALL, CREATE, DELETE, DETACH DELETE, "
       "FOREACH, LOAD CSV, MATCH, MERGE, OPTIONAL MATCH, REMOVE, RETURN, SET, UNION, UNWIND, "
       "WHERE, WITH, or the end of the query"},
      {"SELECT name FROM Person",
       "expected CALL, CREATE, CYPHER, DELETE, DETACH DELETE, EXPLAIN, FOREACH, LOAD CSV, MATCH, "
       "MERGE, OPTIONAL MATCH, PROFILE, REMOVE, RETURN, SET, UNWIND, or WITH"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const SyntaxFailure neo4j = failure_of(c.text, true);
    CHECK(neo4j.message == c.message);
    CHECK(neo4j.rendered.ends_with("  = " + std::string(c.message)));
    // Same place as the core dialect's wording of the same rules.
    const auto plain = rules_failure(c.text, neo4j.offset, neo4j.expected, neo4j.unexpected);
    CHECK(neo4j.rendered.substr(0, neo4j.rendered.rfind('\n')) ==
          plain.rendered.substr(0, plain.rendered.rfind('\n')));
  }
  // The core dialect keeps its own wording.
  CHECK(failure_of("MATCH (n RETURN n", false).message == "expected node_labels or properties");
  // A failure for a limit keeps its message.
  CHECK(failure_of("RETURN " + std::string(5000, '('), true).message == kCallLimitMessage);
}

TEST_CASE("syntax words: items are listed once, grouped and sorted") {
  CHECK(cypher_expectation({Rule::return_clause, Rule::EOI, Rule::with_clause, Rule::where_clause},
                           {}, {"RETURN", ")", ","}) ==
        "expected \")\", \",\", RETURN, WHERE, WITH, or the end of the query");
  CHECK(cypher_expectation({Rule::expression}, {}, {}) == "expected an expression");
  CHECK(cypher_expectation({}, {}, {"\""}) == "expected '\"'");
  CHECK(cypher_expectation({Rule::variable}, {Rule::reserved_word}, {}) ==
        "unexpected a reserved word; expected a variable");
  CHECK(cypher_expectation({}, {}, {}) == "unknown parsing error");
}

TEST_CASE("syntax words: the table in the docs is the code's") {
  std::ifstream in(kRoot / "docs" / "syntax-errors.md");
  REQUIRE(in);
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("| `") && line.find("` | ") != std::string::npos) rows.push_back(line);
  }
  // The first rows are examples of messages, | `query` | `message` |; the
  // rule table follows them.
  std::vector<std::string> table;
  size_t examples = 0;
  for (const std::string& row : rows) {
    const size_t split = row.find("` | ");
    const std::string first = row.substr(3, split - 3);
    if (first.find(' ') == std::string::npos) {
      table.push_back(row);
      continue;
    }
    CAPTURE(first);
    REQUIRE(row.ends_with("` |"));
    const std::string message = row.substr(split + 5, row.size() - split - 5 - 3);
    CHECK(failure_of(first, true).message == message);
    ++examples;
  }
  CHECK(examples >= 3);
  REQUIRE(table.size() == kRuleWords.size());
  for (size_t i = 0; i < kRuleWords.size(); ++i) {
    const std::string expected = "| `" + std::string(rule_name(kRuleWords[i].rule)) + "` | " +
                                 std::string(kRuleWords[i].words) + " |";
    CHECK(table[i] == expected);
  }
}

TEST_CASE("syntax words: no message of the Neo4j dialect names a rule") {
  // Rule names that are no English words: those with "_" and EOI.
  std::vector<std::string> internal;
  for (std::string_view name : kRuleNames) {
    if (name.find('_') != std::string_view::npos || name == "EOI") internal.emplace_back(name);
  }
  std::vector<std::string> texts;
  const fs::path corpus = kRoot / ".." / "shared" / "corpus";
  if (fs::is_directory(corpus)) {
    // Every line of the corpora as a text: JSON lines parse as nothing.
    for (const auto& entry : fs::directory_iterator(corpus)) {
      if (entry.path().extension() != ".jsonl") continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line) && texts.size() < 4000) texts.push_back(line.substr(0, 400));
    }
  }
  for (const char* target : {"fuzz_parse", "fuzz_validate"}) {
    const fs::path dir = kRoot / "fuzz" / "corpus" / target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  REQUIRE(texts.size() > 100);
  size_t failures = 0;
  for (const std::string& full : texts) {
    for (size_t cut : {full.size(), full.size() / 2}) {
      const std::string text = full.substr(0, cut);
      auto result = run_neo4j(text);
      const auto* f = std::get_if<SyntaxFailure>(&result);
      if (f == nullptr) continue;
      ++failures;
      for (const std::string& name : internal) {
        if (f->message.find(name) != std::string::npos) {
          CAPTURE(text);
          CAPTURE(f->message);
          CHECK(f->message.find(name) == std::string::npos);
        }
      }
    }
  }
  CHECK(failures > 100);
}
