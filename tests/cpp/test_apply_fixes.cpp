// Auto-correction's text replacement: the indexed way must give exactly the
// text that applying the pairs one after another gives.
#include <doctest/doctest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "validator/validator.h"

namespace {

using graphwarden::validator::apply_fixes;
using graphwarden::validator::apply_fixes_indexed;
using graphwarden::validator::apply_fixes_sequential;
using graphwarden::validator::FixPair;

// Pairs hold views: this keeps their strings alive.
struct OwnedPairs {
  std::vector<std::pair<std::string, std::string>> strings;
  std::vector<FixPair> views() const {
    std::vector<FixPair> out;
    for (const auto& [original, replacement] : strings) out.emplace_back(original, replacement);
    return out;
  }
};

void longest_original_first(OwnedPairs& pairs) {
  std::stable_sort(pairs.strings.begin(), pairs.strings.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::string show(const std::string& text, const OwnedPairs& pairs) {
  std::string out = "text '" + text + "' pairs";
  for (const auto& [original, replacement] : pairs.strings) {
    out += " '" + original + "'->'" + replacement + "'";
  }
  return out;
}

}  // namespace

TEST_CASE("apply_fixes_indexed: cascades, overlaps and junctions") {
  struct Case {
    std::string text;
    std::vector<FixPair> fixes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"aaaa", {{"aa", "a"}}, "aa"},  // chosen left to right
      {"aaaaa", {{"aa", "b"}}, "bba"},
      {"abab", {{"aba", "x"}}, "xb"},            // the second one overlaps
      {"ab", {{"a", "aa"}}, "aab"},              // written text not rescanned
      {"ab", {{"a", "aa"}, {"aa", "c"}}, "cb"},  // but a later pair sees it
      {"ab", {{"a", "b"}, {"b", "c"}}, "cc"},
      {"axb", {{"x", ""}, {"ab", "y"}}, "y"},   // removal joins its neighbours
      {"axxb", {{"x", ""}, {"ab", "y"}}, "y"},  // adjacent removals
      {"xab", {{"x", ""}, {"ab", "y"}}, "y"},   // at the start
      {"abx", {{"x", ""}, {"ab", "y"}}, "y"},   // at the end
      {"aXb", {{"X", "ba"}, {"aba", "-"}, {"bb", "+"}}, "-b"},
      {"abc", {{"b", "xbx"}, {"axb", "1"}, {"bxc", "2"}}, "1xc"},  // found, then destroyed
      {"aaa", {{"aa", "a"}, {"aa", "b"}}, "b"},                    // the same original twice
      {"qab", {{"q", "a"}, {"b", "a"}, {"aaa", "z"}}, "z"},
      {"ab", {{"b", "c"}, {"", "-"}, {"-c", "d"}}, "-ad-"},  // empty original in between
      {"caf\xc3\xa9 caf\xc3\xa9", {{"\xc3\xa9", "e"}, {"fe", "F"}}, "caF caF"},
      {"\xc3\xa9", {{"\xa9", "x"}}, "\xc3x"},  // non-empty originals are bytes
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(apply_fixes_indexed(c.text, c.fixes) == c.expected);
    CHECK(apply_fixes_sequential(c.text, c.fixes) == c.expected);
  }
}

TEST_CASE("apply_fixes_indexed equals the sequential application on random inputs") {
  // A tiny alphabet (with a two-byte character) makes originals overlap,
  // recur inside replacements, and appear only after earlier pairs.
  const std::vector<std::string> alphabet = {"a", "b", "c", "\xc3\xa9"};
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto word = [&](int lo, int hi) {
    std::string out;
    for (int n = pick(lo, hi); n > 0; --n) out += alphabet[pick(0, 3)];
    return out;
  };

  int differing_from_input = 0;
  for (int round = 0; round < 40000; ++round) {
    const std::string text = word(0, 14);
    OwnedPairs pairs;
    for (int n = pick(1, 7); n > 0; --n) {
      // Originals are mostly non-empty; some replacements are built from an
      // earlier original so that they create its occurrences again.
      std::string original = pick(0, 15) == 0 ? "" : word(1, 4);
      std::string replacement = word(0, 4);
      if (!pairs.strings.empty() && pick(0, 3) == 0) {
        const std::string& earlier = pairs.strings[pick(0, pairs.strings.size() - 1)].first;
        replacement = word(0, 1) + earlier + word(0, 1);
      }
      pairs.strings.emplace_back(std::move(original), std::move(replacement));
    }
    // Half in the order auto-correction uses: longest original first, stable.
    if (round % 2 == 0) longest_original_first(pairs);
    const std::vector<FixPair> fixes = pairs.views();
    const std::string expected = apply_fixes_sequential(text, fixes);
    const std::string got = apply_fixes_indexed(text, fixes);
    if (got != expected) {
      FAIL_CHECK(show(text, pairs) << ": indexed '" << got << "', sequential '" << expected << "'");
    }
    differing_from_input += expected != text;
  }
  // The cases must mostly change the text, or they would prove little.
  CHECK(differing_from_input > 20000);
}

TEST_CASE("apply_fixes_indexed equals the sequential application on a long text") {
  // Hundreds of pairs over a long two-letter text: long chains of
  // overlapping occurrences and replacements that feed later pairs.
  std::mt19937 rng(7);
  auto word = [&](int lo, int hi) {
    std::string out;
    for (int n = std::uniform_int_distribution<int>(lo, hi)(rng); n > 0; --n) {
      out += "ab"[std::uniform_int_distribution<int>(0, 1)(rng)];
    }
    return out;
  };
  for (int round = 0; round < 20; ++round) {
    const std::string text = word(3000, 6000);
    OwnedPairs pairs;
    for (int n = 0; n < 300; ++n) {
      // Never longer than the original, or the text would grow without bound.
      std::string original = word(1, 9);
      std::string replacement = word(0, static_cast<int>(original.size()));
      pairs.strings.emplace_back(std::move(original), std::move(replacement));
    }
    longest_original_first(pairs);
    const std::vector<FixPair> fixes = pairs.views();
    const std::string expected = apply_fixes_sequential(text, fixes);
    CAPTURE(round);
    CHECK(apply_fixes_indexed(text, fixes) == expected);
    CHECK(apply_fixes(text, fixes) == expected);
  }
}

TEST_CASE("apply_fixes: tens of thousands of distinct fixes in one long query") {
  // Every misspelt key occurs once and is corrected to the same name.
  OwnedPairs pairs;
  std::string query = "MATCH (n:Person) RETURN ";
  std::string expected = query;
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) {
      for (char c = 'a'; c <= 'z'; ++c) {
        pairs.strings.emplace_back(std::string("name") + a + b + c, "name");
        pairs.strings.emplace_back(std::string("nam") + char(a - 32) + char(b - 32) + char(c - 32),
                                   "name");
      }
    }
  }
  for (size_t i = 0; i < pairs.strings.size(); ++i) {
    query += (i ? ", n." : "n.") + pairs.strings[i].first;
    expected += i ? ", n.name" : "n.name";
  }
  longest_original_first(pairs);
  const std::vector<FixPair> fixes = pairs.views();
  CHECK(apply_fixes(query, fixes) == expected);
  CHECK(apply_fixes_indexed(query, fixes) == expected);
}
