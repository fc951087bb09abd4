// inspect_query reads the names straight from the parse tree. It must find
// exactly what a walk of the syntax trees finds (support/tree_names.h), and
// give the same error texts, on the corpora and the kept fuzz inputs in both
// dialects; a table pins the rules whose reading differs between the parse
// tree and the syntax tree.
#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "parser/query_info.h"
#include "support/queries.h"
#include "support/testing.h"
#include "support/tree_names.h"

namespace {

using namespace graphwarden;
using parser::Dialect;
using parser::QueryInfo;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The texts whose QueryInfo differs from the reference's.
std::vector<std::string> differing(const std::vector<std::string>& texts, Dialect dialect) {
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    const QueryInfo got = parser::inspect_query(text, dialect);
    const QueryInfo want = testing::tree_names::inspect_query(text, dialect);
    if (got.is_valid != want.is_valid || got.errors != want.errors || got.labels != want.labels ||
        got.rel_types != want.rel_types || got.properties != want.properties) {
      out.push_back(text);
    }
  }
  return out;
}

TEST_CASE("inspect_query: the names the syntax trees hold, on the corpora") {
  for (const std::string_view name : testing::kQueryCorpora) {
    CAPTURE(name);
    if (!testing::corpus_present(name)) continue;
    const std::vector<std::string> queries = testing::read_queries(testing::corpus_dir() / name);
    REQUIRE(!queries.empty());
    for (Dialect dialect : {Dialect::Core, Dialect::Neo4j}) {
      const std::vector<std::string> bad = differing(queries, dialect);
      CHECK_MESSAGE(bad.empty(), (bad.empty() ? std::string() : bad.front()));
    }
  }
}

TEST_CASE("inspect_query: the names the syntax trees hold, on the kept fuzz inputs") {
  std::vector<std::string> inputs;
  for (const char* target : {"fuzz_parse", "fuzz_validate"}) {
    const fs::path dir = testing::source_dir() / "fuzz" / "corpus" / target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  REQUIRE(inputs.size() > 100);
  for (Dialect dialect : {Dialect::Core, Dialect::Neo4j}) {
    const std::vector<std::string> bad = differing(inputs, dialect);
    CHECK_MESSAGE(bad.empty(), (bad.empty() ? std::string() : bad.front()));
  }
}

struct Case {
  const char* text;
  Dialect dialect;
  Names labels, rel_types, properties;
};

TEST_CASE("inspect_query: which names count") {
  const Case cases[] = {
      // A key written twice in a map keeps its last value only.
      {"MATCH (n:A {k: n.x, k: n.y}) RETURN {a: n.p, a: n.q}",
       Dialect::Core,
       {"A"},
       {},
       {"k", "q", "y"}},
      // shortestPath in a pattern is read; in an expression it is not.
      {"MATCH p = shortestPath((a:A)-[:R*]-(b:B)) RETURN shortestPath((a)-[:S]-(:C {z: 1}))",
       Dialect::Core,
       {"A", "B"},
       {"R"},
       {}},
      // EXISTS with a pattern alone is not read; with WHERE or a query it is.
      {"MATCH (n) WHERE EXISTS { (n)-[:R]->(:A) } AND EXISTS { (n)-[:S]->(m:B) WHERE m.x } "
       "AND EXISTS { MATCH (n)-[:T]->(:C) RETURN n.y } RETURN n",
       Dialect::Neo4j,
       {"B", "C"},
       {"S", "T"},
       {"x", "y"}},
      // COUNT { pattern } always; a map projection's .key, not its key: value.
      {"MATCH (n) RETURN COUNT { (n)-[:R]->(:A) }, n {.a, b: n.c, .*, n}",
       Dialect::Neo4j,
       {"A"},
       {"R"},
       {"a", "c"}},
      // Label predicates and label expressions, negated names included.
      {"MATCH (n:A|!B)-[:R|S]->(m:%) WHERE n:C&D RETURN n",
       Dialect::Neo4j,
       {"A", "B", "C", "D"},
       {"R", "S"},
       {}},
      // Quantified paths and their WHERE.
      {"MATCH ((a:A)-[:R]->(b) WHERE b.w > 1){1,3} RETURN a", Dialect::Neo4j, {"A"}, {"R"}, {"w"}},
      // Clauses and expressions that are not read.
      {"MATCH (n:A) UNWIND [x.u] AS y SET n.s = m.t, n:L REMOVE n.r DELETE n "
       "WITH n ORDER BY n.o SKIP n.k LIMIT 1 "
       "RETURN reduce(a = 0, x IN n.v | a + x.w), [(n)-[:P]->(q:Q) WHERE q.z | q.y]",
       Dialect::Core,
       {"A"},
       {},
       {"y", "z"}},
      // MERGE reads its pattern, not its ON CREATE SET; CALL { } and UNION read both sides.
      {"MERGE (a:A {id: 1}) ON CREATE SET a.c = b.d WITH a CALL { MATCH (b:B) RETURN b.e AS e } "
       "RETURN e UNION MATCH (c:`C d`) RETURN c.`f g` AS e",
       Dialect::Core,
       {"A", "B", "`C d`"},
       {},
       {"`f g`", "e", "id"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const QueryInfo info = parser::inspect_query(c.text, c.dialect);
    CHECK(info.is_valid);
    CHECK(info.labels == c.labels);
    CHECK(info.rel_types == c.rel_types);
    CHECK(info.properties == c.properties);
    CHECK(differing({c.text}, c.dialect).empty());
  }
}

TEST_CASE("inspect_query: refusals and deep texts as the syntax tree gives them") {
  std::string long_chain = "RETURN n";
  for (int i = 0; i < 260'000; ++i) long_chain += ".a";
  const std::vector<std::string> texts = {
      "MATCH (n RETURN n",
      "",
      // Deep enough for a thread with a large stack.
      "RETURN " + testing::nested(60, "[", "x.a", "]") + " AS l",
      "MATCH (n) WHERE " + testing::nested(50, "COUNT { MATCH (m:A) WHERE ", "m.b", " } > 0") +
          " RETURN n",
      // The parser reads it; its syntax tree would nest too deeply.
      long_chain,
  };
  for (Dialect dialect : {Dialect::Core, Dialect::Neo4j}) {
    CHECK(differing(texts, dialect).empty());
  }
  CHECK(parser::inspect_query(texts[2]).properties == Names{"a"});
  CHECK(parser::inspect_query(texts[3]).labels == Names{"A"});
  const QueryInfo refused = parser::inspect_query(long_chain);
  CHECK_FALSE(refused.is_valid);
  REQUIRE(refused.errors.size() == 1);
  CHECK(refused.errors[0].find("call limit reached") != std::string::npos);
}

}  // namespace
