// Hostile texts: deep nesting, nested alternatives that would take
// exponential time, and random bytes all end with a tree or a failure, also
// on a thread with a small stack.
#include <doctest/doctest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <variant>

#include "parser/limits.h"
#include "parser/syntax_failure.h"
#include "support/testing.h"

namespace {

using namespace graphwarden::parser;

using graphwarden::testing::nested;
using graphwarden::testing::on_small_stack;

// `size` random bytes decoded as UTF-8, invalid sequences replaced by U+FFFD.
std::string random_text(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t n = c < 0x80                  ? 1
               : (c >= 0xC2 && c < 0xE0) ? 2
               : (c >= 0xE0 && c < 0xF0) ? 3
               : (c >= 0xF0 && c < 0xF5) ? 4
                                         : 0;
    bool valid = n != 0 && i + n <= bytes.size();
    for (size_t k = 1; valid && k < n; ++k) valid = (bytes[i + k] & 0xC0) == 0x80;
    if (valid && n == 3) {
      const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (valid && n == 4) {
      const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
      valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (valid) {
      out.append(bytes, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

struct Outcome {
  bool parsed = false;
  std::string message;
};

Outcome outcome_of(const std::string& text) {
  auto result = run_cypher(text);
  if (auto* f = std::get_if<SyntaxFailure>(&result)) return {false, f->message};
  return {true, {}};
}

struct Case {
  const char* name;
  std::string text;
  bool parsed;
  const char* message;  // failures only
};

std::vector<Case> hostile_cases() {
  return {
      // About 1 MB of parentheses: the nesting limit is reached at once.
      {"1 MB of nested parentheses", "RETURN " + nested(500'000, "(", "1", ")"), false,
       "call limit reached"},
      {"1 MB of opening parentheses", std::string(1'000'000, '('), false, "expected statement"},
      {"deep nesting of lists", "RETURN " + nested(10'000, "[", "", "]"), false,
       "call limit reached"},
      // Each level is tried twice (a multi-part query first, then a
      // single-part one; a list literal, then a comprehension): the memo
      // keeps the work linear.
      {"50 nested COUNT subqueries",
       "MATCH (n) WHERE " + nested(50, "COUNT { MATCH (n) WHERE ", "true", " RETURN n } > 0") +
           " RETURN n",
       true, ""},
      {"50 nested CALL subqueries", nested(50, "CALL { ", "RETURN 1", " } ") + "RETURN 1", true,
       ""},
      {"50 nested list comprehensions", "RETURN " + nested(50, "[x IN ", "[1]", " WHERE x]"), true,
       ""},
      // Too deep for the bound on open rules, however linear.
      {"200 nested COUNT subqueries",
       "MATCH (n) WHERE " + nested(200, "COUNT { MATCH (n) WHERE ", "true", " RETURN n } > 0") +
           " RETURN n",
       false, "call limit reached"},
      // Realistic nesting stays well within the limits.
      {"40 levels of parentheses", "RETURN " + nested(40, "(", "1", ")"), true, ""},
      {"6 nested COUNT subqueries",
       "MATCH (n) WHERE " + nested(6, "COUNT { MATCH (n) WHERE ", "true", " RETURN n } > 0") +
           " RETURN n",
       true, ""},
      {"8 nested list comprehensions", "RETURN " + nested(8, "[x IN ", "[1]", " WHERE x]"), true,
       ""},
  };
}

TEST_CASE("limits: hostile texts end with a tree or a failure") {
  for (const Case& c : hostile_cases()) {
    CAPTURE(c.name);
    const Outcome o = outcome_of(c.text);
    CHECK(o.parsed == c.parsed);
    if (!c.parsed) CHECK(o.message == c.message);
  }
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    CAPTURE(seed);
    CHECK_FALSE(outcome_of(random_text(100'000, seed)).parsed);
  }
}

TEST_CASE("limits: the same texts on a thread with a 256 KiB stack") {
  std::vector<Outcome> outcomes;
  const std::vector<Case> cases = hostile_cases();
  on_small_stack([&] {
    for (const Case& c : cases) outcomes.push_back(outcome_of(c.text));
    outcomes.push_back(outcome_of(random_text(100'000, 4)));
  });
  REQUIRE(outcomes.size() == cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    CAPTURE(cases[i].name);
    CHECK(outcomes[i].parsed == cases[i].parsed);
  }
}

TEST_CASE("limits: the deepest nesting allowed is the same on a 256 KiB stack") {
  // Find the deepest parenthesised expression that parses; parsing it (and
  // failing one level deeper) must not overflow the small stack.
  int deepest = 0;
  on_small_stack([&] {
    for (int levels = 1; levels < 1000; ++levels) {
      if (!outcome_of("RETURN " + nested(levels, "(", "1", ")")).parsed) break;
      deepest = levels;
    }
  });
  CHECK(deepest == 284);
  CHECK(outcome_of("RETURN " + nested(deepest + 1, "(", "1", ")")).message == "call limit reached");
}

TEST_CASE("limits: the failure names the limit and where it was reached") {
  const std::string text = "RETURN " + nested(1000, "(", "1", ")");
  auto result = run_cypher(text);
  REQUIRE(std::holds_alternative<SyntaxFailure>(result));
  const SyntaxFailure& f = std::get<SyntaxFailure>(result);
  CHECK(f.message == "call limit reached");
  CHECK(f.line == 1);
  // The 4000th open rule is reached inside the 285th parenthesis.
  CHECK(f.column > 8 + 284);
  CHECK(f.column <= 8 + 286);
  CHECK(f.rendered.find("\n  = call limit reached") != std::string::npos);
  CHECK(f.expected.empty());

  const SyntaxFailure g = call_limit_failure("MATCH (n)\nRETURN n");
  CHECK(g.rendered ==
        " --> 1:1\n"
        "  |\n"
        "1 | MATCH (n)\n"
        "  | ^---\n"
        "  |\n"
        "  = call limit reached");
}

}  // namespace
