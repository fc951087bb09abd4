/*
 * Exercises the seeded query generator from the bottom up: raw random outputs first, then bounded
 * draws and sampling, then the helper values, and finally whole query texts. The texts are checked
 * against fixed strings, regular expressions and the parser. Query tests build their generator
 * through one helper that fixes the schema and the seed. A generator draws from one running
 * stream, so the order of calls on the same object decides every later value, and adding a draw
 * shifts the pinned sequences. Several tests compare the random state before and after a call to
 * prove that a path draws nothing.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "generator/mod.h"
#include "generator/rng.h"
#include "parser/parse.h"
#include "schema/schema.h"

using graphwarden::generator::CypherGenerator;
using graphwarden::generator::kQueryTypeNames;
using graphwarden::generator::query_type_from_name;
using graphwarden::generator::QueryType;
using graphwarden::generator::Rng;
using graphwarden::generator::splitmix64_next;
using graphwarden::schema::RelDef;
using graphwarden::schema::Schema;

namespace {

// Person(age, email, name), Movie(title, year), Tag() and two relationship
// types between declared labels.
Schema people_schema() {
  // Each node label maps to a set of property names, and each relationship type names its start
  // label, its end label and its own properties.
  Schema s;
  s.nodes["Person"] = {"name", "age", "email"};
  s.nodes["Movie"] = {"title", "year"};
  // The label without properties drives the shapes that must fall back to the bare variable, as in
  // "RETURN DISTINCT n".
  s.nodes["Tag"] = {};
  s.relationships["ACTED_IN"] = RelDef{"Person", "Movie", {"role"}};
  s.relationships["FOLLOWS"] = RelDef{"Person", "Person", {}};
  return s;
}

// REQUIRE ends the test case when construction fails, so value() is reached only with a generator
// present. The schema comes by value so that one fixture can seed several generators.
CypherGenerator seeded(Schema schema, uint64_t seed) {
  auto made = CypherGenerator::create(std::move(schema), seed);
  REQUIRE(made.has_value());
  return std::move(made).value();
}

// Builds a fake random source. An empty optional means success, while a string would be the reason
// for a failure. The byte rule is a plain function pointer, so only lambdas without captures can
// be passed.
std::optional<std::string> fill_with(std::span<uint8_t> out, uint8_t (*byte)(size_t)) {
  for (size_t i = 0; i < out.size(); ++i) out[i] = byte(i);
  return std::nullopt;
}

}  // namespace

TEST_SUITE("generator") {

TEST_CASE("generator: SplitMix64 and xoshiro128++ reproduce the reference outputs") {
  // The state is advanced in place, so the three checks depend on their order.
  uint64_t state = 0;
  CHECK(splitmix64_next(state) == 0xE220A8397B1DCDAFull);
  CHECK(splitmix64_next(state) == 0x6E789E6AA1B965F4ull);
  CHECK(splitmix64_next(state) == 0x06C45D188009454Full);

  // Seeding takes the halves of the first two SplitMix64 outputs, low first.
  CHECK(Rng::from_seed(0).state() ==
        Rng::State{0x7B1DCDAFu, 0xE220A839u, 0xA1B965F4u, 0x6E789E6Au});

  // Setting the state directly keeps the seeding out of this check. The first output can be worked
  // by hand: 1 + 4 = 5, rotated left by 7 bits is 640, plus the first word 1 gives 641.
  Rng rng(Rng::State{1, 2, 3, 4});
  const std::array<uint32_t, 10> expected = {641u,       1573767u,    3222811527u, 3517856514u,
                                             836907274u, 4247214768u, 3867114732u, 1355841295u,
                                             495546011u, 621204420u};
  for (uint32_t value : expected) CHECK(rng.next32() == value);

  // next64 puts the first output in the low half.
  Rng a(Rng::State{1, 2, 3, 4});
  // A fresh generator with the same state is needed because the loop has already moved the other
  // one on by ten outputs. The high half, 1573767, is the second value of that list.
  CHECK(a.next64() == (uint64_t{1573767} << 32 | 641u));
}

TEST_CASE("generator: seeding from the random source") {
  std::string error;

  SUBCASE("a failing source fails construction with its reason") {
    // The source leaves the buffer untouched and only reports its reason, which must come back
    // behind the fixed prefix.
    auto failing = [](std::span<uint8_t>) -> std::optional<std::string> { return "no entropy"; };
    CHECK_FALSE(Rng::from_entropy(failing, error).has_value());
    CHECK(error == "from_os_rng failed: no entropy");
    // Passing no seed makes construction use the supplied source. The same failure must then
    // surface through the returned error instead of the string argument.
    auto made = CypherGenerator::create(people_schema(), std::nullopt, failing);
    REQUIRE_FALSE(made.has_value());
    CHECK(made.error().message() == "from_os_rng failed: no entropy");
  }

  SUBCASE("the first 16 bytes become little-endian state words") {
    // Byte i holds i + 1 whatever length is asked for, so every position can be recognised in the
    // resulting words.
    auto counting = [](std::span<uint8_t> out) {
      return fill_with(out, [](size_t i) { return static_cast<uint8_t>(i + 1); });
    };
    auto rng = Rng::from_entropy(counting, error);
    REQUIRE(rng.has_value());
    // Bytes 1, 2, 3, 4 form 0x04030201 when the first is the lowest, and bytes 13 to 16 form
    // 0x100F0E0D.
    CHECK(rng->state() == Rng::State{0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du});
  }

  SUBCASE("an all-zero state is replaced by the state of seed 0") {
    // A generator of the xoshiro family never leaves the all-zero state and would output zero
    // forever, which is why this input needs a replacement.
    auto zeros = [](std::span<uint8_t> out) {
      return fill_with(out, [](size_t) -> uint8_t { return 0; });
    };
    auto rng = Rng::from_entropy(zeros, error);
    REQUIRE(rng.has_value());
    CHECK(rng->state() == Rng::from_seed(0).state());
    // Zero bytes beyond the first 16 do not matter; non-zero ones there do not rescue the state.
    auto high_only = [](std::span<uint8_t> out) {
      // Bytes 0 to 15 are zero and any later ones are 0xFF, so a zero test over the whole buffer
      // would miss this case.
      return fill_with(out, [](size_t i) -> uint8_t { return i < 16 ? 0 : 0xFF; });
    };
    CHECK(Rng::from_entropy(high_only, error)->state() == Rng::from_seed(0).state());
  }

  SUBCASE("the operating system's source gives differing generators") {
    // No source is passed here, so the default one is used. Two states of four 32-bit words agree
    // by chance about once in 2^128 runs.
    auto first = CypherGenerator::create(people_schema(), std::nullopt);
    auto second = CypherGenerator::create(people_schema(), std::nullopt);
    REQUIRE(first.has_value());
    REQUIRE(second.has_value());
    CHECK(first->rng().state() != second->rng().state());
  }
}

TEST_CASE("generator: below and range are unbiased and stay in bounds") {
  // For n = 3 * 2^k a plain multiply-high without rejection yields results
  // divisible by 3 half of the time instead of a third.
  Rng rng = Rng::from_seed(7);
  // The first bound, 3221225472, still fits in 32 bits and the second needs 64, so small and large
  // bounds are both covered.
  for (uint64_t n : {uint64_t{3} << 30, uint64_t{3} << 62}) {
    CAPTURE(n);
    int zero_mod_3 = 0;
    const int draws = 30000;
    for (int i = 0; i < draws; ++i) {
      const uint64_t r = rng.below(n);
      REQUIRE(r < n);
      // The comparison adds 1 for a multiple of three and 0 otherwise.
      zero_mod_3 += r % 3 == 0;
    }
    // A fair draw gives about 10000 multiples out of 30000 and the biased method about 15000. The
    // accepted window from 9300 to 10800 lies many standard deviations around the first and far
    // from the second.
    CHECK(zero_mod_3 > draws * 0.31);
    CHECK(zero_mod_3 < draws * 0.36);
  }
  int zero_mod_3 = 0;
  for (int i = 0; i < 30000; ++i) {
    // The interval holds exactly 3 * 2^62 values, the larger bound from above, but starts below
    // zero. Its lower end is itself a multiple of three, so the shift keeps divisibility, and the
    // remainder test also works for negative numbers.
    const int64_t r = rng.range(-(int64_t{3} << 61), (int64_t{3} << 61) - 1);
    zero_mod_3 += r % 3 == 0;
  }
  CHECK(zero_mod_3 > 30000 * 0.31);
  CHECK(zero_mod_3 < 30000 * 0.36);

  struct Bounds {
    int64_t lo, hi;
    size_t values;  // 0 when too many to see them all
  };
  // The cases cover a plain interval, a single value, and both ends of the type. From INT64_MIN to
  // INT64_MAX there are 2^64 values, a count that wraps to 0 in 64 bits, so the width cannot be
  // used as an ordinary bound there.
  for (Bounds b : {Bounds{1, 50, 50}, Bounds{-5, -5, 1}, Bounds{INT64_MIN, INT64_MAX, 0},
                   Bounds{INT64_MIN, INT64_MIN + 1, 2}, Bounds{INT64_MAX - 2, INT64_MAX, 3}}) {
    CAPTURE(b.lo);
    CAPTURE(b.hi);
    std::set<int64_t> seen;
    // With 50 values, 400 draws miss a given one with a chance of about 0.0003. The seed is fixed,
    // so the outcome is the same on each run.
    for (int i = 0; i < 400; ++i) {
      const int64_t r = rng.range(b.lo, b.hi);
      REQUIRE(r >= b.lo);
      REQUIRE(r <= b.hi);
      seen.insert(r);
    }
    if (b.values != 0) CHECK(seen.size() == b.values);  // every value reachable
  }

  // Draw counts: below(1) takes one output, range always two, coin one.
  Rng counted = Rng::from_seed(3), reference = Rng::from_seed(3);
  // A bound of 1 leaves only the result 0 but still consumes an output, so the number of draws
  // does not depend on the bound being trivial.
  CHECK(counted.below(1) == 0);
  CHECK(counted.range(9, 9) == 9);
  // Three steps match one output for below(1) and two for range(9, 9). Equal states afterwards
  // prove the count, which checking the results alone would not.
  for (int i = 0; i < 3; ++i) reference.next32();
  CHECK(counted.state() == reference.state());
  // Both generators stand at the same state here, so each coin can be compared with the raw output
  // it was made from: true exactly when the top bit is set.
  for (int i = 0; i < 8; ++i) CHECK(counted.coin() == (reference.next32() >= 0x80000000u));
}

TEST_CASE("generator: pick draws only from non-empty lists") {
  Rng rng = Rng::from_seed(11);
  const Rng::State before = rng.state();
  // An empty list gives a null pointer, so callers must test the result unless they know the list
  // has elements.
  CHECK(rng.pick(std::vector<int>{}) == nullptr);
  CHECK(rng.state() == before);
  const std::vector<int> items = {10, 20, 30};
  std::set<int> seen;
  // The list is not empty, so the pointer can be dereferenced directly.
  for (int i = 0; i < 100; ++i) seen.insert(*rng.pick(items));
  CHECK(seen == std::set<int>{10, 20, 30});
}

TEST_CASE("generator: sample gives distinct indices in uniformly random order") {
  Rng rng = Rng::from_seed(5);
  CHECK(rng.sample(4, 0).empty());
  // All six ordered pairs of 0..2 are equally likely; plain Floyd (append j on
  // collision) never yields (1, 0) and favours (0, 2).
  std::map<std::vector<size_t>, int> counts;
  const int draws = 12000;
  // The first argument is the size of the index range and the second the number of indices taken.
  // The vector itself is the key, so (0, 1) and (1, 0) are counted apart.
  for (int i = 0; i < draws; ++i) ++counts[rng.sample(3, 2)];
  REQUIRE(counts.size() == 6);
  for (const auto& entry : counts) {
    CAPTURE(entry.first[0]);
    CAPTURE(entry.first[1]);
    // Each pair is expected 2000 times, and 1800 to 2200 is accepted, about five standard
    // deviations on either side.
    CHECK(entry.second > draws / 6 * 0.9);
    CHECK(entry.second < draws / 6 * 1.1);
  }
  // The last round takes all ten indices, where every one has to appear exactly once.
  for (size_t k = 1; k <= 10; ++k) {
    std::vector<size_t> picked = rng.sample(10, k);
    REQUIRE(picked.size() == k);
    // Sorting puts equal indices side by side for adjacent_find and moves the largest to the back
    // for the bound check. The vector has at least one element because k starts at 1.
    std::sort(picked.begin(), picked.end());
    CHECK(std::adjacent_find(picked.begin(), picked.end()) == picked.end());
    CHECK(picked.back() < 10);
  }
}

TEST_CASE("generator: query-type names") {
  CHECK(kQueryTypeNames.front() == "match_return");
  CHECK(kQueryTypeNames.back() == "unwind");
  for (size_t i = 0; i < kQueryTypeNames.size(); ++i) {
    // The position of a name must equal the numeric value of its enumerator. Inserting a query
    // type in only one of the two lists, or at different places, breaks this.
    CHECK(query_type_from_name(kQueryTypeNames[i]) == static_cast<QueryType>(i));
  }
  // Lookup is exact: it neither folds case nor trims blanks, and the empty name is no query type
  // either.
  CHECK_FALSE(query_type_from_name("Match_Return").has_value());
  CHECK_FALSE(query_type_from_name("match_return ").has_value());
  CHECK_FALSE(query_type_from_name("").has_value());
}

TEST_CASE("generator: an unknown query type fails without drawing") {
  CypherGenerator gen = seeded(people_schema(), 1);
  const Rng::State before = gen.rng().state();
  for (const char* name : {"Match_Return", "nope", ""}) {
    auto result = gen.generate(name);
    REQUIRE_FALSE(result.has_value());
    // The rejected name is repeated unchanged, so an empty name leaves the message ending after
    // the colon and blank.
    CHECK(result.error().to_string() ==
          std::string("Generator error: Unknown query type: ") + name);
  }
  // A rejected name must not shift the queries that a caller generates afterwards with the same
  // seed.
  CHECK(gen.rng().state() == before);
}

TEST_CASE("generator: an empty schema falls back to Node without drawing") {
  struct Case {
    QueryType type;
    const char* text;
  };
  // Without relationships the two relationship shapes shrink to a single node, and without
  // properties the SET clause disappears. None of these texts has a random part, which lets them
  // be compared exactly and with no draw.
  const Case cases[] = {
      {QueryType::Create, "CREATE (n:Node) RETURN n"},
      {QueryType::Merge, "MERGE (n:Node) RETURN n"},
      {QueryType::Aggregation, "MATCH (n:Node) RETURN count(n) AS result"},
      {QueryType::MatchRelationship, "MATCH (n:Node) RETURN n"},
      {QueryType::CreateRelationship, "CREATE (n:Node) RETURN n"},
      {QueryType::MatchSet, "MATCH (n:Node) RETURN n"},
      {QueryType::MatchDelete, "MATCH (n:Node) DETACH DELETE n"},
      {QueryType::WithChain, "MATCH (n:Node) WITH n AS val RETURN count(*)"},
  };
  CypherGenerator gen = seeded(Schema{}, 9);
  const Rng::State before = gen.rng().state();
  for (const Case& c : cases) CHECK(gen.generate(c.type) == c.text);
  CHECK(gen.rng().state() == before);

  // These four shapes may append a random LIMIT, so they do consume draws and are matched by
  // pattern, outside the state check above. The pattern is shared and does not tie each type to
  // its own RETURN form.
  const std::regex limited(R"(MATCH \(n:Node\) RETURN (n|DISTINCT n|n ORDER BY n)( LIMIT \d+)?)");
  for (QueryType type : {QueryType::MatchReturn, QueryType::MatchWhereReturn,
                         QueryType::DistinctReturn, QueryType::OrderBy}) {
    for (int i = 0; i < 20; ++i) CHECK(std::regex_match(gen.generate(type), limited));
  }
}

TEST_CASE("generator: relationship endpoints are used as declared") {
  Schema s;
  // Neither endpoint is declared as a node label, yet both must appear in the relationship texts.
  s.relationships["HAUNTS"] = RelDef{"Ghost", "House", {}};
  CypherGenerator gen = seeded(s, 4);
  CHECK(gen.generate(QueryType::CreateRelationship) ==
        "MATCH (a:Ghost),(b:House) CREATE (a)-[r:HAUNTS]->(b) RETURN r");
  // With a single relationship type the only choice left is the OPTIONAL prefix. Comparing the
  // whole set proves that both forms occur and nothing else does.
  std::set<std::string> seen;
  for (int i = 0; i < 60; ++i) seen.insert(gen.generate(QueryType::MatchRelationship));
  CHECK(seen ==
        std::set<std::string>{"MATCH (a:Ghost)-[r:HAUNTS]->(b:House) RETURN a, r, b",
                              "OPTIONAL MATCH (a:Ghost)-[r:HAUNTS]->(b:House) RETURN a, r, b"});
  // Labels still come from `nodes` only: the fallback applies.
  CHECK(gen.generate(QueryType::MatchDelete) == "MATCH (n:Node) DETACH DELETE n");
}

TEST_CASE("generator: output depends only on schema content and seed") {
  Schema reordered;
  reordered.nodes.reserve(512);  // other bucket count, other iteration order
  // Content is the same as in people_schema(), but entries are inserted in another order, so any
  // dependence on hash iteration would make the texts diverge.
  reordered.relationships["FOLLOWS"] = RelDef{"Person", "Person", {}};
  reordered.relationships["ACTED_IN"] = RelDef{"Person", "Movie", {"role"}};
  reordered.nodes["Tag"] = {};
  reordered.nodes["Movie"] = {"year", "title"};
  reordered.nodes["Person"].reserve(64);
  reordered.nodes["Person"].insert({"email", "age", "name"});

  CypherGenerator a = seeded(people_schema(), 42), b = seeded(reordered, 42);
  CypherGenerator other = seeded(people_schema(), 43);
  int differing = 0;
  for (int round = 0; round < 10; ++round) {
    for (std::string_view name : kQueryTypeNames) {
      // Each of the three generators is called once for each name, which keeps their streams in
      // step.
      std::string text = a.generate(name).value();
      CHECK(text == b.generate(name).value());
      differing += text != other.generate(name).value();
    }
  }
  // Ten rounds over 13 types give 130 comparisons. Only some must differ, because short shapes
  // such as a DELETE have few possible texts and coincide by chance.
  CHECK(differing > 20);
}

TEST_CASE("generator: helper values come from their pools and ranges") {
  CypherGenerator gen = seeded(people_schema(), 2024);
  const std::set<std::string> scalar_strings = {"\"Alice\"", "\"Bob\"", "\"Carol\"", "\"Neo4j\"",
                                                "\"hello\""};
  const std::set<std::string> scalar_params = {"$name", "$id", "$value", "$limit"};
  const std::set<std::string> string_values = {"\"Alice\"", "\"Bob\"", "\"Carol\"", "\"Neo4j\"",
                                               "$name",     "$id",     "$value"};

  SUBCASE("gen_scalar_value") {
    std::set<std::string> seen;
    std::set<int> numbers;
    // The many draws are needed to meet all 100 integers, since they share the draws with strings,
    // parameters and booleans.
    for (int i = 0; i < 8000; ++i) {
      std::string v = gen.gen_scalar_value();
      seen.insert(v);
      // The first character tells the kinds apart: strings begin with a quote and parameters with
      // a dollar sign. The cast is required because isdigit is undefined for negative char values.
      if (std::isdigit(static_cast<unsigned char>(v[0]))) {
        numbers.insert(std::stoi(v));
        // The round trip rejects leading zeros and trailing characters: "07" would come back as
        // "7".
        CHECK(std::to_string(std::stoi(v)) == v);
      } else {
        CHECK((scalar_strings.count(v) || scalar_params.count(v) || v == "true" || v == "false"));
      }
    }
    CHECK(numbers.size() == 100);
    CHECK(*numbers.begin() == 1);
    CHECK(*numbers.rbegin() == 100);
    CHECK(seen.size() == 100 + 5 + 4 + 2);  // every value of every kind occurs
  }

  SUBCASE("gen_string_value never yields $limit, hello or numbers") {
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) seen.insert(std::string(gen.gen_string_value()));
    // Set equality works both ways: every listed value is reached, and no other is produced.
    CHECK(seen == string_values);
  }

  SUBCASE("maybe_limit") {
    std::set<int> limits;
    int empty = 0;
    // The clause brings its own leading blank so that it can be appended directly to a query. The
    // digits exclude LIMIT 0.
    const std::regex limit_text(R"( LIMIT ([1-9]\d*))");
    for (int i = 0; i < 6000; ++i) {
      std::string text = gen.maybe_limit();
      if (text.empty()) {
        ++empty;
        continue;
      }
      std::smatch m;
      REQUIRE(std::regex_match(text, m, limit_text));
      limits.insert(std::stoi(m[1]));
    }
    // Around 4000 of the 6000 texts should be empty, which leaves about 2000 draws to cover the
    // limits 1 to 50.
    CHECK(empty > 3700);  // about two thirds
    CHECK(empty < 4300);
    CHECK(limits.size() == 50);
    CHECK(*limits.begin() == 1);
    CHECK(*limits.rbegin() == 50);
  }

  SUBCASE("gen_property_map takes one to three distinct properties") {
    Schema wide;
    wide.nodes["Wide"] = {"a", "b", "c", "d", "e"};
    wide.nodes["Bare"] = {};
    CypherGenerator w = seeded(wide, 8);
    // A label without properties and an unknown label are treated alike: the result is an empty
    // string, not empty braces.
    CHECK(w.gen_property_map("Bare").empty());
    CHECK(w.gen_property_map("Undeclared").empty());
    // A value runs up to the next comma or closing brace, which works because no scalar in the
    // pools contains either character.
    const std::regex entry(R"(([a-e]): ([^,}]+))");
    std::set<size_t> sizes;
    std::set<std::string> first_keys;
    for (int i = 0; i < 600; ++i) {
      std::string map = w.gen_property_map("Wide");
      REQUIRE(map.size() > 3);
      REQUIRE(map.substr(0, 2) == " {");
      REQUIRE(map.back() == '}');
      std::set<std::string> keys;
      size_t entries = 0;
      const std::sregex_iterator end;
      for (auto it = std::sregex_iterator(map.begin(), map.end(), entry); it != end; ++it) {
        // Over many maps each of the five properties must come first at least once, so a map that
        // always listed its keys in sorted order would fail.
        if (entries == 0) first_keys.insert((*it)[1]);
        keys.insert((*it)[1]);
        ++entries;
      }
      CHECK(keys.size() == entries);  // no property twice
      sizes.insert(entries);
    }
    CHECK(sizes == std::set<size_t>{1, 2, 3});
    CHECK(first_keys.size() == 5);
  }

  SUBCASE("pick_node_prop") {
    std::set<std::string> props;
    for (int i = 0; i < 100; ++i) props.insert(std::string(*gen.pick_node_prop("Person")));
    CHECK(props == std::set<std::string>{"age", "email", "name"});
    const Rng::State before = gen.rng().state();
    CHECK_FALSE(gen.pick_node_prop("Tag").has_value());
    CHECK_FALSE(gen.pick_node_prop("Undeclared").has_value());
    // Having nothing to choose from costs no draw, for a bare label as for an unknown one.
    CHECK(gen.rng().state() == before);
  }
}

TEST_CASE("generator: unwind without a property lists two to four scalars") {
  Schema s;
  s.nodes["Label"] = {};
  CypherGenerator gen = seeded(s, 13);
  CHECK(gen.generate(QueryType::Create) == "CREATE (n:Label) RETURN n");
  CHECK(gen.generate(QueryType::Aggregation) == "MATCH (n:Label) RETURN count(n) AS result");
  const std::regex list(R"(UNWIND \[([^\]]*)\] AS item RETURN item)");
  std::set<size_t> counts;
  for (int i = 0; i < 200; ++i) {
    std::string text = gen.generate(QueryType::Unwind);
    std::smatch m;
    REQUIRE(std::regex_match(text, m, list));
    const std::string values = m[1];
    // The scalars contain no commas, so the separators give the count: "34, $limit, $value" has
    // two commas and thus three values.
    counts.insert(static_cast<size_t>(std::count(values.begin(), values.end(), ',')) + 1);
  }
  CHECK(counts == std::set<size_t>{2, 3, 4});
}

TEST_CASE("generator: every generated query parses") {
  Schema labels_only;
  labels_only.nodes["Person"] = {"age", "name"};
  Schema undeclared_endpoints;
  undeclared_endpoints.nodes["Room"] = {"size"};
  undeclared_endpoints.relationships["HAUNTS"] = RelDef{"Ghost", "House", {"since"}};
  Schema bare_label;
  bare_label.nodes["Label"] = {};
  // The schemas cover the full case, no schema, no relationships, endpoints missing from the
  // nodes, and a label without properties. Together they make 5 * 13 * 100 = 6500 queries.
  for (const Schema& schema :
       {people_schema(), Schema{}, labels_only, undeclared_endpoints, bare_label}) {
    CypherGenerator gen = seeded(schema, 17);
    for (std::string_view name : kQueryTypeNames) {
      for (int i = 0; i < 100; ++i) {
        const std::string text = gen.generate(name).value();
        auto tree = graphwarden::parser::parse(text);
        // The query is printed along with the parser's error, since the text cannot be read off
        // the seed.
        if (!tree.has_value()) FAIL(text << "\n" << tree.error().to_string());
      }
    }
  }
}

TEST_CASE("generator: seed 42 yields a fixed sequence") {
  // Pinned output: a change here means the random primitives, the seeding,
  // the sorted lists or a shape's draw order changed.
  CypherGenerator gen = seeded(people_schema(), 42);
  // Three rounds over the 13 query types in the order of kQueryTypeNames make 39 texts. One extra
  // or missing draw in an early shape typically changes everything after it.
  const std::vector<std::string> expected = {
      "MATCH (n:Person) RETURN n",
      "MATCH (n:Person) WHERE n.age = \"Neo4j\" RETURN n.age",
      "CREATE (n:Tag) RETURN n",
      "MERGE (n:Person {email: 54, name: true, age: 23}) RETURN n",
      "MATCH (n:Movie) RETURN count(n.title) AS result",
      "MATCH (a:Person)-[r:ACTED_IN]->(b:Movie) RETURN a, r, b",
      "MATCH (a:Person),(b:Person) CREATE (a)-[r:FOLLOWS]->(b) RETURN r",
      "MATCH (n:Tag) RETURN n",
      "MATCH (n:Movie) DETACH DELETE n",
      "MATCH (n:Person) WITH n.email AS val RETURN count(*)",
      "MATCH (n:Tag) RETURN DISTINCT n LIMIT 48",
      "MATCH (n:Tag) RETURN n ORDER BY n",
      "MATCH (n:Person) UNWIND n.email AS item RETURN item",
      "MATCH (n:Person) RETURN n",
      "MATCH (n:Person) WHERE n.email = \"Neo4j\" RETURN n.email",
      "CREATE (n:Tag) RETURN n",
      "MERGE (n:Person {name: 68}) RETURN n",
      "MATCH (n:Movie) RETURN count(n.year) AS result",
      "MATCH (a:Person)-[r:FOLLOWS]->(b:Person) RETURN a, r, b",
      "MATCH (a:Person),(b:Movie) CREATE (a)-[r:ACTED_IN]->(b) RETURN r",
      "MATCH (n:Tag) RETURN n",
      "MATCH (n:Movie) DETACH DELETE n",
      "MATCH (n:Tag) WITH n AS val RETURN count(*)",
      "MATCH (n:Movie) RETURN DISTINCT n.year",
      "MATCH (n:Movie) RETURN n ORDER BY n.year LIMIT 47",
      "MATCH (n:Person) UNWIND n.age AS item RETURN item",
      "MATCH (n:Movie) RETURN n",
      "MATCH (n:Person) WHERE n.age = \"Alice\" RETURN n.age",
      "CREATE (n:Tag) RETURN n",
      "MERGE (n:Tag) RETURN n",
      "MATCH (n:Person) RETURN count(n.age) AS result",
      "MATCH (a:Person)-[r:ACTED_IN]->(b:Movie) RETURN a, r, b",
      "MATCH (a:Person),(b:Movie) CREATE (a)-[r:ACTED_IN]->(b) RETURN r",
      "MATCH (n:Person) SET n.name = \"Neo4j\" RETURN n",
      "MATCH (n:Person) DETACH DELETE n",
      "MATCH (n:Movie) WITH n.year AS val RETURN count(*)",
      "MATCH (n:Movie) RETURN DISTINCT n.year LIMIT 28",
      "MATCH (n:Person) RETURN n ORDER BY n.name",
      "MATCH (n:Movie) UNWIND n.title AS item RETURN item",
  };
  std::vector<std::string> actual;
  for (int round = 0; round < 3; ++round) {
    for (std::string_view name : kQueryTypeNames) actual.push_back(gen.generate(name).value());
  }
  CHECK(actual == expected);

  // Scalars of every kind, without a schema.
  CypherGenerator bare = seeded(Schema{}, 42);
  const std::vector<std::string> expected_bare = {
      "UNWIND [34, $limit, $value] AS item RETURN item",
      "UNWIND [$value, \"Bob\", 54] AS item RETURN item",
      "UNWIND [\"Bob\", 3, 91] AS item RETURN item",
      "UNWIND [$name, 88, \"Carol\", $value] AS item RETURN item",
      "UNWIND [true, false, 83] AS item RETURN item",
      "UNWIND [$limit, true, true, \"Neo4j\"] AS item RETURN item",
      "MATCH (n:Node) RETURN n ORDER BY n LIMIT 50",
      "MATCH (n:Node) RETURN n ORDER BY n",
      "MATCH (n:Node) RETURN n ORDER BY n",
      "MATCH (n:Node) RETURN n ORDER BY n",
  };
  std::vector<std::string> actual_bare;
  // The six lists must come before the four ORDER BY queries because both use the same stream. An
  // empty schema forces Unwind to list scalars.
  for (int i = 0; i < 6; ++i) actual_bare.push_back(bare.generate(QueryType::Unwind));
  for (int i = 0; i < 4; ++i) actual_bare.push_back(bare.generate(QueryType::OrderBy));
  CHECK(actual_bare == expected_bare);
}

}  // TEST_SUITE("generator")
