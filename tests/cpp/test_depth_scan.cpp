// The look at a text before parsing it: whether its nesting or its chains of
// operators could need more stack than a small thread holds.
#include <doctest/doctest.h>

#include <string>
#include <string_view>

#include "parser/depth_scan.h"
#include "support/queries.h"

namespace {

using namespace graphwarden::parser;
using graphwarden::testing::nested;

constexpr int kLevels = static_cast<int>(kInlineLevels);

std::string repeat(std::string_view part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

TEST_CASE("depth scan: brackets, CASE words and operators weighed against a small stack") {
  struct Case {
    std::string text;
    bool large;
  };
  const Case cases[] = {
      {"RETURN " + nested(kLevels, "(", "1", ")"), false},
      {"RETURN " + nested(kLevels + 1, "(", "1", ")"), true},
      {"RETURN " + nested(kLevels + 1, "[", "1", "]"), true},
      {"RETURN " + nested(kLevels + 1, "{a: ", "1", "}"), true},
      // Brackets closed before the next one opens do not nest.
      {"RETURN " + repeat("(1) + ", kInlineLevels + 4) + "1", false},
      // CASE nests without brackets, in any letter case; words that only
      // contain "case" do not count.
      {"RETURN " + repeat("CASE WHEN x THEN ", kInlineLevels) + "1", false},
      {"RETURN (" + repeat("cAsE ", kInlineLevels) + ")", true},
      {"RETURN " + repeat("showcase cases Casey case_ ", kInlineLevels + 1) + "1", false},
      // Every operator and word may link a chain.
      {repeat("+", kInlineOperators), false},
      {repeat("+", kInlineOperators + 1), true},
      {repeat("a ", kInlineOperators + 1), true},
      {std::string(kInlineOperators, ' ') + "RETURN 1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(needs_large_stack(c.text) == c.large);
  }
}

TEST_CASE("depth scan: the deciding bytes count wherever they stand") {
  // Short texts are looked at in blocks of bytes: the last bracket or the
  // CASE word that tips the balance is put at every offset.
  for (size_t at = 0; at + kInlineLevels + 4 <= kInlineOperators + 8; ++at) {
    const std::string blanks(at, ' ');
    const std::string opens(kInlineLevels, '(');
    CAPTURE(at);
    CHECK(needs_large_stack(blanks + opens + "("));
    CHECK(needs_large_stack(blanks + opens + "CASE"));
    CHECK(needs_large_stack(blanks + opens + "case)"));
    CHECK_FALSE(needs_large_stack(blanks + opens + "CAS"));
    CHECK_FALSE(needs_large_stack(blanks + opens + "CASES"));
    CHECK_FALSE(needs_large_stack(blanks + opens + ")("));
  }
}

}  // namespace
