// Random, schema-conforming Cypher query texts of thirteen fixed shapes.
// Every list the generator draws from is sorted, so the output depends only
// on the schema's content, the seed and the sequence of calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/rng.h"
#include "schema/schema.h"
#include "util/result.h"

namespace graphwarden::generator {

enum class QueryType : uint8_t {
  MatchReturn,
  MatchWhereReturn,
  Create,
  Merge,
  Aggregation,
  MatchRelationship,
  CreateRelationship,
  MatchSet,
  MatchDelete,
  WithChain,
  DistinctReturn,
  OrderBy,
  Unwind,
};

// The query-type names, indexed by QueryType; also the order in which the
// supported types are reported.
inline constexpr std::array<std::string_view, 13> kQueryTypeNames = {
    "match_return",
    "match_where_return",
    "create",
    "merge",
    "aggregation",
    "match_relationship",
    "create_relationship",
    "match_set",
    "match_delete",
    "with_chain",
    "distinct_return",
    "order_by",
    "unwind",
};
static_assert(kQueryTypeNames.size() == static_cast<size_t>(QueryType::Unwind) + 1,
              "every query type has a name");

// Exact, case-sensitive lookup of a query-type name.
std::optional<QueryType> query_type_from_name(std::string_view name);

// Used when the schema declares no node label, and for relationship
// endpoints that are missing.
inline constexpr std::string_view kFallbackLabel = "Node";

class CypherGenerator {
 public:
  // Copies the schema's sorted names and seeds the random state: from
  // `seed` through SplitMix64, or from `entropy` when there is no seed.
  // Fails only when the random source does: "from_os_rng failed: {error}".
  static Result<CypherGenerator> create(schema::Schema schema, std::optional<uint64_t> seed,
                                        EntropySource entropy = os_random_bytes);

  // One query of the named type, or "Unknown query type: {query_type}"
  // without touching the random state.
  Result<std::string> generate(std::string_view query_type);
  std::string generate(QueryType type);

  // The building blocks of the shapes; each advances the random state.
  std::optional<std::string_view> pick_node_prop(std::string_view label);
  std::string gen_property_map(std::string_view label);
  std::string gen_scalar_value();
  std::string_view gen_string_value();
  std::string maybe_limit();

  const Rng& rng() const { return rng_; }

 private:
  CypherGenerator(schema::Schema schema, Rng rng);

  std::string_view pick_label();
  const std::vector<std::string>* props_of(std::string_view label) const;

  schema::Schema schema_;
  std::vector<std::string> labels_;
  std::vector<std::string> rel_types_;
  schema::StringMap<std::vector<std::string>> node_props_;
  Rng rng_;
};

}  // namespace graphwarden::generator
