/*
 * Builds random Cypher query texts from the names in a schema. A generator copies the schema's
 * labels, relationship types and node properties once, then each query draws names and values from
 * those copies and joins the pieces into one string. The draws share a single random state, so a
 * query depends on the seed and on the queries generated before it. Where the schema has no label,
 * property or relationship type to offer, a fallback label or a simpler query shape takes its
 * place.
 */
#include "generator/mod.h"

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "parser/cypher_names.h"

namespace graphwarden::generator {
namespace {

// The quotes are part of each text, since entries go into the query as they stand. Adding or
// reordering entries changes what a given seed yields.
constexpr std::array<std::string_view, 5> kScalarStrings = {"\"Alice\"", "\"Bob\"", "\"Carol\"",
                                                            "\"Neo4j\"", "\"hello\""};
constexpr std::array<std::string_view, 4> kStringValues = {"\"Alice\"", "\"Bob\"", "\"Carol\"",
                                                           "\"Neo4j\""};
constexpr std::array<std::string_view, 4> kScalarParams = {"$name", "$id", "$value", "$limit"};
// Leaves out $limit, which only gen_scalar_value may place.
constexpr std::array<std::string_view, 3> kStringParams = {"$name", "$id", "$value"};

// The parts may view temporaries such as the result of w(): those live until the end of the
// calling expression, so the text must be copied here and no view kept.
std::string concat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out += part;
  return out;
}

template <size_t N>
std::string_view pick_from(Rng& rng, const std::array<std::string_view, N>& pool) {
  // pick gives a pointer, dereferenced unchecked because the pools are fixed and not empty.
  return *rng.pick(std::span<const std::string_view>(pool));
}

// A label, type or property key as the query must write it.
std::string w(std::string_view name) { return parser::written_name(name); }

// Copies the texts, so the generator's lists don't depend on the storage behind the views.
std::vector<std::string> owned(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

}  // namespace

// The match is exact, case included. The position in the table becomes the enum value, so
// kQueryTypeNames must keep the order of QueryType.
std::optional<QueryType> query_type_from_name(std::string_view name) {
  auto it = std::find(kQueryTypeNames.begin(), kQueryTypeNames.end(), name);
  if (it == kQueryTypeNames.end()) return std::nullopt;
  return static_cast<QueryType>(it - kQueryTypeNames.begin());
}

CypherGenerator::CypherGenerator(schema::Schema schema, Rng rng)
    : schema_(std::move(schema)), rng_(rng) {
  // Reads the member schema_, as the parameter has been moved from by now.
  labels_ = owned(schema_.node_labels());
  rel_types_ = owned(schema_.rel_types());
  for (const std::string& label : labels_) {
    node_props_.emplace(label, owned(schema_.node_properties(label)));
  }
}

Result<CypherGenerator> CypherGenerator::create(schema::Schema schema, std::optional<uint64_t> seed,
                                                EntropySource entropy) {
  // Presence is what counts: a seed of 0 is still a seed. Entropy is read only without one, and
  // only that path can fail.
  if (seed) return CypherGenerator(std::move(schema), Rng::from_seed(*seed));
  std::string error;
  std::optional<Rng> rng = Rng::from_entropy(entropy, error);
  if (!rng) return CypherError::generator(std::move(error));
  return CypherGenerator(std::move(schema), *rng);
}

// The view points into labels_ or at the fallback. With no labels node_props_ is empty too, so the
// fallback label has no properties and callers take their branch without one.
std::string_view CypherGenerator::pick_label() {
  const std::string* label = rng_.pick(labels_);
  return label ? std::string_view(*label) : kFallbackLabel;
}

const std::vector<std::string>* CypherGenerator::props_of(std::string_view label) const {
  auto it = node_props_.find(label);
  return it == node_props_.end() ? nullptr : &it->second;
}

// Gives nullopt both for a label that isn't in the map and for one with no properties.
std::optional<std::string_view> CypherGenerator::pick_node_prop(std::string_view label) {
  const std::vector<std::string>* props = props_of(label);
  if (!props) return std::nullopt;
  const std::string* prop = rng_.pick(*props);
  if (!prop) return std::nullopt;
  return std::string_view(*prop);
}

// One time in three gives a limit, with its leading space so that callers can append it directly;
// otherwise the text is empty.
std::string CypherGenerator::maybe_limit() {
  if (rng_.below(3) != 0) return {};
  return " LIMIT " + std::to_string(rng_.range(1, 50));
}

std::string CypherGenerator::gen_scalar_value() {
  // The top two bits of the draw give 0 to 3, one value for each kind.
  switch (rng_.next32() >> 30) {
    case 0: return std::string(pick_from(rng_, kScalarStrings));
    case 1: return std::to_string(rng_.range(1, 100));
    case 2: return rng_.coin() ? "false" : "true";
    default: return std::string(pick_from(rng_, kScalarParams));
  }
}

std::string_view CypherGenerator::gen_string_value() {
  // Two times in three a quoted literal, otherwise a parameter.
  if (rng_.below(3) != 0) return pick_from(rng_, kStringValues);
  return pick_from(rng_, kStringParams);
}

std::string CypherGenerator::gen_property_map(std::string_view label) {
  const std::vector<std::string>* props = props_of(label);
  if (!props || props->empty()) return {};
  const size_t h = props->size();
  // Takes one to three properties, but no more than exist: with h = 2, below(2) + 1 is 1 or 2;
  // with h = 5, below(3) + 1 is 1 to 3.
  const size_t k = static_cast<size_t>(rng_.below(std::min<size_t>(h, 3))) + 1;
  std::string out = " {";
  bool first = true;
  for (size_t index : rng_.sample(h, k)) {
    if (!first) out += ", ";
    first = false;
    out += w((*props)[index]);
    out += ": ";
    out += gen_scalar_value();
  }
  out += '}';
  return out;
}

// Only an unknown name fails; the overload for the enum returns a plain string.
Result<std::string> CypherGenerator::generate(std::string_view query_type) {
  std::optional<QueryType> type = query_type_from_name(query_type);
  if (!type) return CypherError::generator(concat({"Unknown query type: ", query_type}));
  return generate(*type);
}

std::string CypherGenerator::generate(QueryType type) {
  // Each shape draws in the order its steps are written; the order is part
  // of the output a seed yields.
  switch (type) {
    case QueryType::MatchReturn: {
      std::string_view label = pick_label();
      return concat({"MATCH (n:", w(label), ") RETURN n", maybe_limit()});
    }
    case QueryType::MatchWhereReturn: {
      std::string_view label = pick_label();
      std::optional<std::string_view> prop = pick_node_prop(label);
      if (!prop) return concat({"MATCH (n:", w(label), ") RETURN n", maybe_limit()});
      // Drawn in its own statement, ahead of the limit in the list below. Moving it would change
      // the seeded output.
      std::string_view value = gen_string_value();
      return concat({"MATCH (n:", w(label), ") WHERE n.", w(*prop), " = ", value, " RETURN n.",
                     w(*prop), maybe_limit()});
    }
    case QueryType::Create:
    case QueryType::Merge: {
      std::string_view label = pick_label();
      std::string props = gen_property_map(label);
      // props is empty or brings its own leading space, as in "CREATE (n:Person {name: $id})
      // RETURN n".
      return concat(
          {type == QueryType::Create ? "CREATE" : "MERGE", " (n:", w(label), props, ") RETURN n"});
    }
    case QueryType::Aggregation: {
      std::string_view label = pick_label();
      std::optional<std::string_view> prop = pick_node_prop(label);
      if (!prop) return concat({"MATCH (n:", w(label), ") RETURN count(n) AS result"});
      return concat({"MATCH (n:", w(label), ") RETURN count(n.", w(*prop), ") AS result"});
    }
    case QueryType::MatchRelationship:
    case QueryType::CreateRelationship: {
      const bool create = type == QueryType::CreateRelationship;
      const std::string* rel_type = rng_.pick(rel_types_);
      // Without relationship types both shapes shrink to a single node; a label is drawn only
      // here.
      if (!rel_type) {
        std::string_view label = pick_label();
        return concat({create ? "CREATE" : "MATCH", " (n:", w(label), ") RETURN n"});
      }
      // Both ends keep the fallback label when the schema gives no endpoints for the type.
      std::string_view source = kFallbackLabel, target = kFallbackLabel;
      const auto pairs = schema_.rel_endpoint_pairs(*rel_type);
      if (!pairs.empty()) {
        // A type with one pair draws nothing here, so its sequences stay
        // what the seed gave before types could have several.
        const size_t pick = pairs.size() > 1 ? static_cast<size_t>(rng_.below(pairs.size())) : 0;
        std::tie(source, target) = pairs[pick];
      }
      if (create) {
        return concat({"MATCH (a:", w(source), "),(b:", w(target), ") CREATE (a)-[r:", w(*rel_type),
                       "]->(b) RETURN r"});
      }
      // One match in four is optional. The create shape has returned already, so it doesn't make
      // this draw.
      const bool optional = rng_.below(4) == 0;
      return concat({optional ? "OPTIONAL " : "", "MATCH (a:", w(source), ")-[r:", w(*rel_type),
                     "]->(b:", w(target), ") RETURN a, r, b"});
    }
    case QueryType::MatchSet: {
      std::string_view label = pick_label();
      std::optional<std::string_view> prop = pick_node_prop(label);
      if (!prop) return concat({"MATCH (n:", w(label), ") RETURN n"});
      std::string_view value = gen_string_value();
      return concat({"MATCH (n:", w(label), ") SET n.", w(*prop), " = ", value, " RETURN n"});
    }
    case QueryType::MatchDelete: {
      std::string_view label = pick_label();
      // DETACH removes the node's relationships too; a plain DELETE fails on a node that still has
      // some.
      return concat({"MATCH (n:", w(label), ") DETACH DELETE n"});
    }
    case QueryType::WithChain: {
      std::string_view label = pick_label();
      std::optional<std::string_view> prop = pick_node_prop(label);
      if (!prop) return concat({"MATCH (n:", w(label), ") WITH n AS val RETURN count(*)"});
      // Cypher requires an alias for an expression carried through WITH, hence AS val.
      return concat({"MATCH (n:", w(label), ") WITH n.", w(*prop), " AS val RETURN count(*)"});
    }
    case QueryType::DistinctReturn: {
      std::string_view label = pick_label();
      std::optional<std::string_view> prop = pick_node_prop(label);
      // Drawn before the branch, so both forms make the same draws.
      std::string limit = maybe_limit();
      if (!prop) return concat({"MATCH (n:", w(label), ") RETURN DISTINCT n", limit});
      return concat({"MATCH (n:", w(label), ") RETURN DISTINCT n.", w(*prop), limit});
    }
    case QueryType::OrderBy: {
      std::string_view label = pick_label();
      std::optional<std::string_view> prop = pick_node_prop(label);
      if (!prop) return concat({"MATCH (n:", w(label), ") RETURN n ORDER BY n", maybe_limit()});
      // Without DESC the order is Cypher's default, ascending. The coin is tossed only when there
      // is a property, and before the limit is drawn.
      std::string_view direction = rng_.coin() ? " DESC" : "";
      return concat(
          {"MATCH (n:", w(label), ") RETURN n ORDER BY n.", w(*prop), direction, maybe_limit()});
    }
    case QueryType::Unwind: {
      std::string_view label = pick_label();
      std::optional<std::string_view> prop = pick_node_prop(label);
      if (prop) {
        return concat({"MATCH (n:", w(label), ") UNWIND n.", w(*prop), " AS item RETURN item"});
      }
      // With no property to unwind, a literal list of 2 to 4 values is used: 2 plus a draw of 0, 1
      // or 2.
      const auto count = static_cast<size_t>(2 + rng_.below(3));
      std::string values;
      for (size_t i = 0; i < count; ++i) {
        if (i != 0) values += ", ";
        values += gen_scalar_value();
      }
      return concat({"UNWIND [", values, "] AS item RETURN item"});
    }
  }
  return {};  // unreachable: every QueryType is handled above
}

}  // namespace graphwarden::generator
