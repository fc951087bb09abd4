// Which names may stand bare in a query: the reserved set is what the
// grammar refuses, found by trying every keyword where a name goes.
#include <doctest/doctest.h>

#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "parser/cypher_names.h"
#include "parser/grammar.h"
#include "parser/syntax_failure.h"

namespace {

using namespace graphwarden::parser;

bool accepted(const std::string& text) {
  return !std::holds_alternative<SyntaxFailure>(run_cypher(text));
}

std::string lower(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = static_cast<char>(c | 0x20);
  return out;
}

}  // namespace

TEST_CASE("the reserved set is the keywords the grammar refuses as bare names") {
  std::set<std::string_view> refused;
  for (std::string_view word : grammar::keyword_words::kWords) {
    const std::string w(word);
    CAPTURE(w);
    const bool as_variable = accepted("MATCH (" + w + ") RETURN 1");
    const bool as_label = accepted("MATCH (n:" + w + ") RETURN n");
    // Refused or accepted alike in either place, and in either case.
    CHECK(as_variable == as_label);
    CHECK(accepted("MATCH (" + lower(w) + ") RETURN 1") == as_variable);
    if (!as_variable) refused.insert(word);
  }
  const std::set<std::string_view> table(grammar::kReservedWords.begin(),
                                         grammar::kReservedWords.end());
  CHECK(refused == table);
  CHECK(refused.size() == 51);
  for (std::string_view kept : {"ASC", "ASCENDING", "DESCENDING", "ENDS", "ORDER"}) {
    CHECK(refused.count(kept) == 0);
  }
}

TEST_CASE("written_name quotes what the grammar would not read back as that name") {
  struct Case {
    std::string_view name;
    std::string_view written;
  };
  const Case cases[] = {
      {"Person", "Person"}, {"_x1", "_x1"},
      {"match", "`match`"}, {"Order", "Order"},
      {"Ends", "Ends"},     {"DESC", "`DESC`"},
      {"1abc", "`1abc`"},   {"has space", "`has space`"},
      {"", "``"},           {"caf\xc3\xa9", "`caf\xc3\xa9`"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(written_name(c.name) == c.written);
  }
  // Every keyword, written as the generator and the suggestions write it,
  // reads back as a label.
  for (std::string_view word : grammar::keyword_words::kWords) {
    const std::string text = "MATCH (n:" + written_name(word) + ") RETURN n";
    CAPTURE(text);
    CHECK(accepted(text));
  }
}
