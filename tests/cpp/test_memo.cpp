// The parser's memo: the engine with it gives the same trees and failures as
// the plain backtracking engine on the corpora, the kept fuzz inputs and
// texts that backtrack much, in both dialects (failures with the rules and
// the literals expected); and with it, work grows linearly with nesting.
#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "parser/dialect.h"
#include "parser/grammar.h"
#include "parser/syntax_failure.h"
#include "support/testing.h"

namespace {

using namespace graphwarden::parser;
namespace fs = std::filesystem;

const fs::path kRoot = graphwarden::testing::source_dir();

std::vector<std::string> fuzz_inputs() {
  std::vector<std::string> inputs;
  for (const char* target : {"fuzz_parse", "fuzz_validate"}) {
    const fs::path dir = kRoot / "fuzz" / "corpus" / target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return inputs;
}

using graphwarden::testing::nested;

// Texts whose alternatives re-enter memoised rules, well formed and not.
std::vector<std::string> backtracking_texts() {
  std::vector<std::string> texts;
  for (int d : {1, 2, 4, 7}) {
    const std::string count = "MATCH (n) WHERE " +
                              nested(d, "COUNT { MATCH (n) WHERE ", "true", " RETURN n } > 0") +
                              " RETURN n";
    const std::string comprehension = "RETURN " + nested(d, "[x IN ", "[1]", " WHERE x | x]");
    const std::string slices = "RETURN " + nested(d, "a[a[", "x", "..]]");
    const std::string calls = nested(d, "CALL { ", "RETURN 1 AS y", " } RETURN y ");
    // The Neo4j dialect's subqueries take a pattern or a query.
    const std::string exists =
        "MATCH (n) WHERE " +
        nested(d, "EXISTS { (n)-[:R]->(m) WHERE m:A|B AND ", "n {.x} IS NOT NULL", " }") +
        " RETURN n";
    for (const std::string& t : {count, comprehension, slices, calls, exists}) {
      texts.push_back(t);
      // Failures at the end, in the middle and right after a re-entered
      // rule exercise the failure tracking of replayed invocations.
      texts.push_back(t + " )");
      texts.push_back(t.substr(0, t.size() / 2));
      texts.push_back(t.substr(0, t.size() * 2 / 3) + " WHERE");
    }
  }
  return texts;
}

std::string dump(const std::variant<ParseTree, SyntaxFailure>& result) {
  if (const auto* f = std::get_if<SyntaxFailure>(&result)) {
    std::string out = "failure\n" + f->rendered + "\n";
    for (std::string_view l : f->literals) out.append(l).append("\n");
    return out;
  }
  std::string out = "tree\n";
  for (const ParseNode& n : std::get<ParseTree>(result).nodes) {
    out += std::to_string(static_cast<int>(n.rule)) + " " + std::to_string(n.start) + " " +
           std::to_string(n.end) + " " + std::to_string(n.subtree_end) + "\n";
  }
  return out;
}

std::string run_with(const std::string& text, peg::Memo memo, peg::RunStats* stats = nullptr,
                     Dialect dialect = Dialect::Core) {
  peg::Limits limits;
  limits.memo = memo;
  return dump(dialect == Dialect::Core ? grammar::run_cypher(text, limits, stats)
                                       : grammar::run_neo4j(text, limits, stats));
}

// Every text, and a few cuts of it that fail, parses alike with and without
// the memo in both dialects, unless the plain engine runs out of
// invocations. Returns the number of texts compared (both dialects counted).
size_t check_same_as_plain_engine(const std::vector<std::string>& texts) {
  size_t compared = 0;
  const std::string limit = std::string("\n  = ") + std::string(kCallLimitMessage) + "\n";
  for (const Dialect dialect : {Dialect::Core, Dialect::Neo4j}) {
    CAPTURE(dialect_name(dialect));
    for (const std::string& full : texts) {
      for (size_t cut : {full.size(), full.size() * 3 / 4, full.size() / 3}) {
        const std::string text = full.substr(0, cut);
        const std::string plain = run_with(text, peg::Memo::Never, nullptr, dialect);
        if (plain.size() >= limit.size() &&
            plain.compare(plain.size() - limit.size(), limit.size(), limit) == 0) {
          continue;
        }
        // Lazy mode only starts the memo on texts that backtrack much; Always
        // uses it on every text.
        const std::string always = run_with(text, peg::Memo::Always, nullptr, dialect);
        if (always != plain) {
          CAPTURE(text);
          CHECK(always == plain);
        }
        const std::string lazy = run_with(text, peg::Memo::Lazy, nullptr, dialect);
        if (lazy != plain) {
          CAPTURE(text);
          CHECK(lazy == plain);
        }
        ++compared;
      }
    }
  }
  return compared;
}

TEST_CASE("memo: the same trees and failures as the plain engine on the corpora") {
  namespace testing = graphwarden::testing;
  for (const std::string_view name : testing::kQueryCorpora) {
    CAPTURE(name);
    if (!testing::corpus_present(name)) continue;
    const std::vector<std::string> queries = testing::read_queries(testing::corpus_dir() / name);
    REQUIRE(!queries.empty());
    CHECK(check_same_as_plain_engine(queries) == 6 * queries.size());
  }
}

TEST_CASE("memo: the same trees and failures as the plain engine on the kept fuzz inputs") {
  const std::vector<std::string> inputs = fuzz_inputs();
  REQUIRE(inputs.size() > 100);
  CHECK(check_same_as_plain_engine(inputs) == 6 * inputs.size());
}

TEST_CASE("memo: the same trees and failures on texts that re-enter memoised rules") {
  const std::vector<std::string> texts = backtracking_texts();
  CHECK(check_same_as_plain_engine(texts) >= 4 * texts.size());
  // The memo is really used on them, in both dialects: nested COUNT { }
  // re-enters its clauses.
  for (const Dialect dialect : {Dialect::Core, Dialect::Neo4j}) {
    peg::RunStats stats;
    run_with(texts[12], peg::Memo::Always, &stats, dialect);
    CHECK(stats.memo_hits > 0);
  }
}

struct Growth {
  std::string name;
  std::string prefix, open, inner, close, suffix;
};

TEST_CASE("memo: rule invocations grow linearly with nesting") {
  const Growth shapes[] = {
      {"COUNT { }", "MATCH (n) WHERE ", "COUNT { MATCH (n) WHERE ", "true", " RETURN n } > 0",
       " RETURN n"},
      {"list comprehension", "RETURN ", "[x IN ", "[1]", " WHERE x | x]", ""},
      {"slice", "RETURN ", "a[a[", "x", "..]]", ""},
      {"CALL { }", "", "CALL { ", "RETURN 1 AS y", " } RETURN y", ""},
  };
  for (const Growth& g : shapes) {
    CAPTURE(g.name);
    // Well formed, and with an error at the end, which makes the engine run
    // a second time to word the failure; in both dialects.
    for (const char* tail : {"", " )"}) {
      for (const Dialect dialect : {Dialect::Core, Dialect::Neo4j}) {
        CAPTURE(tail);
        CAPTURE(dialect_name(dialect));
        std::vector<uint64_t> calls;
        for (int d = 8; d <= 50; ++d) {
          const std::string text = g.prefix + nested(d, g.open, g.inner, g.close) + g.suffix + tail;
          peg::RunStats stats;
          const auto result = dialect == Dialect::Core
                                  ? grammar::run_cypher(text, peg::Limits{}, &stats)
                                  : grammar::run_neo4j(text, peg::Limits{}, &stats);
          if (*tail == '\0') {
            CHECK(std::holds_alternative<ParseTree>(result));
          } else {
            REQUIRE(std::holds_alternative<SyntaxFailure>(result));
            CHECK(std::get<SyntaxFailure>(result).message != kCallLimitMessage);
          }
          calls.push_back(stats.calls + stats.tracking_calls);
        }
        // Each further level costs about the same number of invocations:
        // exponential or quadratic growth would not.
        uint64_t least = UINT64_MAX, most = 0;
        for (size_t i = 1; i < calls.size(); ++i) {
          least = std::min(least, calls[i] - calls[i - 1]);
          most = std::max(most, calls[i] - calls[i - 1]);
        }
        CAPTURE(least);
        CAPTURE(most);
        CHECK(most <= 2 * least);
      }
    }
  }
}

}  // namespace
