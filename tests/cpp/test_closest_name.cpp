// The closest-name lookup behind every suggestion: the same answer as a
// plain scan of every candidate, and a cost that follows the distinct
// unknown names and the candidates of near length only.
#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parse.h"
#include "schema/schema.h"
#include "util/unicode_lower.h"
#include "validator/semantic/closest_name.h"
#include "validator/semantic/semantic_validator.h"

namespace {

using graphwarden::schema::Schema;
using graphwarden::validator::NameIndex;
using graphwarden::validator::SemanticValidator;

// Full Levenshtein distance over bytes.
size_t full_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The first candidate at the smallest distance of at most 3, by a scan of
// every candidate.
std::optional<std::string_view> scan(std::string_view name,
                                     const std::vector<std::string_view>& candidates) {
  const std::string a = graphwarden::unicode_lower(name);
  std::optional<std::string_view> best;
  size_t best_distance = 4;
  for (std::string_view c : candidates) {
    size_t d = full_distance(a, graphwarden::unicode_lower(c));
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

std::string random_name(std::mt19937& rng, size_t max_length) {
  // Few letters, so that near names are common; upper case and a
  // two-byte letter so that lower-casing matters.
  static const std::vector<std::string> pieces = {"a", "b", "c", "A", "B", "\xc3\x84", "\xc3\xa4"};
  std::uniform_int_distribution<size_t> length(0, max_length);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::string out;
  for (size_t n = length(rng); n > 0; --n) out += pieces[piece(rng)];
  return out;
}

// A schema of `count` labels and the validator's work on `query`.
uint64_t distances_for(const Schema& schema, const std::string& query) {
  auto parsed = graphwarden::parser::parse(query);
  REQUIRE(parsed.has_value());
  const auto& regular = std::get<graphwarden::parser::ast::RegularQuery>(*parsed);
  SemanticValidator semantic(schema);
  semantic.validate_regular_query(regular);
  return semantic.distance_computations();
}

Schema numbered_labels(size_t count) {
  Schema s;
  for (size_t i = 0; i < count; ++i) s.nodes["Label" + std::to_string(i)] = {"name"};
  return s;
}

}  // namespace

TEST_CASE("closest name: the same answer as a scan of every candidate") {
  std::mt19937 rng(12);
  // Short names go through the one-word algorithm, long ones (beyond 64
  // bytes) through the banded table.
  for (size_t max_length : {size_t{6}, size_t{40}}) {
    for (int round = 0; round < 200; ++round) {
      std::vector<std::string> owned;
      for (int i = 0; i < 30; ++i) owned.push_back(random_name(rng, max_length));
      std::vector<std::string_view> candidates(owned.begin(), owned.end());
      NameIndex index(candidates);
      for (int q = 0; q < 20; ++q) {
        std::string name = random_name(rng, max_length);
        CAPTURE(name);
        auto got = index.closest(name);
        auto want = scan(name, candidates);
        REQUIRE(got.has_value() == want.has_value());
        // The same candidate, not merely an equal text.
        if (got) CHECK(got->data() == want->data());
      }
    }
  }
}

TEST_CASE("closest name: distances are computed only within the length window") {
  std::vector<std::string_view> candidates = {"ab", "abcdef", "abcdefgh", "abcdefghijkl"};
  NameIndex index(candidates);
  uint64_t computed = 0;
  CHECK(index.closest("abcdefg", &computed) == std::string_view("abcdef"));
  CHECK(computed == 2);  // "abcdef" and "abcdefgh"; 2 and 12 bytes are too far
  computed = 0;
  CHECK_FALSE(index.closest(std::string(30, 'x'), &computed));
  CHECK(computed == 0);
}

TEST_CASE("closest name: each distinct unknown name is looked up once per query") {
  const Schema schema = numbered_labels(1000);
  // One lookup of "Lbael42" against the candidates near its length.
  const uint64_t one = distances_for(schema, "MATCH (n:Lbael42) RETURN n");
  REQUIRE(one > 0);
  std::string same = "MATCH (n";
  for (int i = 0; i < 4000; ++i) same += ":Lbael42";
  same += ") SET n:Lbael42 RETURN n";
  CHECK(distances_for(schema, same) == one);
  // Distinct names cost at most one lookup each, every lookup at most the
  // whole list.
  std::string distinct = "MATCH ";
  for (int i = 0; i < 300; ++i) distinct += (i ? ", (:Lbael" : "(:Lbael") + std::to_string(i) + ")";
  distinct += " RETURN 1";
  CHECK(distances_for(schema, distinct) <= 300 * 1000);
}

TEST_CASE("closest name: property names are looked up once per label and name") {
  Schema schema;
  for (int i = 0; i < 500; ++i) schema.nodes["Person"].insert("prop" + std::to_string(i));
  const uint64_t one = distances_for(schema, "MATCH (n:Person) RETURN n.prpo1");
  REQUIRE(one > 0);
  std::string many = "MATCH (n:Person {prpo1: 1}) RETURN n.prpo1";
  for (int i = 0; i < 2000; ++i) many += ", n.prpo1";
  CHECK(distances_for(schema, many) == one);
}
