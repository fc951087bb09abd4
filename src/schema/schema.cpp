/*
 * Answers lookups on a schema held in unordered containers, and builds the union of two schemas.
 * Listings go through sorted_keys, which gives them their stable order, while node_property_set
 * and find_rel are plain hash lookups that the property and endpoint queries build on. Results are
 * views or pointers into the schema's own strings, so they must not outlive it or the entries they
 * came from.
 */
#include "schema/schema.h"

#include <algorithm>
#include <utility>

namespace graphwarden::schema {
namespace {

// Serves maps and sets alike: an entry with a `first` member gives its key, any other entry is
// itself the name. The loop binds by reference because views of a copied entry would dangle.
template <typename Container>
std::vector<std::string_view> sorted_keys(const Container& c) {
  std::vector<std::string_view> out;
  out.reserve(c.size());
  for (const auto& entry : c) {
    if constexpr (requires { entry.first; }) {
      out.emplace_back(entry.first);
    } else {
      out.emplace_back(entry);
    }
  }
  // string_view compares bytes as unsigned char: byte order, prefix first.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<std::pair<std::string_view, std::string_view>> RelDef::pairs() const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(pair_count());
  out.emplace_back(source, target);
  for (const auto& [from, to] : more_pairs) out.emplace_back(from, to);
  return out;
}

// Direction counts, so (A, B) and (B, A) are two different pairs. The search is linear over the
// pairs already held.
void RelDef::add_pair(std::string_view from, std::string_view to) {
  if (source == from && target == to) return;
  for (const auto& [f, t] : more_pairs) {
    if (f == from && t == to) return;
  }
  more_pairs.emplace_back(from, to);
}

// The first triple overwrites source and target without a duplicate check, so it has to be added
// before the others. Triples (A, B), (C, D), (A, B) leave A and B as the first pair and only (C,
// D) in more_pairs.
void RelDef::add_triple(RelDef&& triple, bool first) {
  properties.insert(triple.properties.begin(), triple.properties.end());
  if (first) {
    source = std::move(triple.source);
    target = std::move(triple.target);
  } else {
    add_pair(triple.source, triple.target);
  }
}

std::vector<std::pair<std::string_view, std::string_view>> Schema::rel_endpoint_pairs(
    std::string_view rel_type) const {
  const RelDef* rel = find_rel(rel_type);
  return rel ? rel->pairs() : std::vector<std::pair<std::string_view, std::string_view>>{};
}

std::vector<std::string_view> Schema::node_labels() const { return sorted_keys(nodes); }
std::vector<std::string_view> Schema::rel_types() const { return sorted_keys(relationships); }

// An unknown label and a label without properties both give an empty list; has_node_label tells
// them apart.
std::vector<std::string_view> Schema::node_properties(std::string_view label) const {
  const StringSet* props = node_property_set(label);
  return props ? sorted_keys(*props) : std::vector<std::string_view>{};
}

std::vector<std::string_view> Schema::rel_properties(std::string_view rel_type) const {
  const RelDef* rel = find_rel(rel_type);
  return rel ? sorted_keys(rel->properties) : std::vector<std::string_view>{};
}

std::optional<std::pair<std::string_view, std::string_view>> Schema::rel_src_tgt(
    std::string_view rel_type) const {
  const RelDef* rel = find_rel(rel_type);
  if (!rel) return std::nullopt;
  return std::pair<std::string_view, std::string_view>{rel->source, rel->target};
}

// The pointer refers to the map's own element, which a rehash does not move, so it holds until
// that entry is erased or the schema goes away.
const StringSet* Schema::node_property_set(std::string_view label) const {
  auto it = nodes.find(label);
  return it == nodes.end() ? nullptr : &it->second;
}

const RelDef* Schema::find_rel(std::string_view rel_type) const {
  auto it = relationships.find(rel_type);
  return it == relationships.end() ? nullptr : &it->second;
}

Schema merge(const Schema& base, const Schema& other) {
  Schema out = base;
  for (const auto& [label, props] : other.nodes) {
    // operator[] creates the label when `base` lacks it, so a label without properties is carried
    // over too.
    out.nodes[label].insert(props.begin(), props.end());
  }
  for (const auto& [type, rel] : other.relationships) {
    auto it = out.relationships.find(type);
    if (it == out.relationships.end()) {
      out.relationships.emplace(type, rel);
    } else {
      it->second.properties.insert(rel.properties.begin(), rel.properties.end());
      // With (A, B) in `base` and (C, D), (A, B) in `other`, the result keeps (A, B) first and
      // gains only (C, D).
      for (const auto& [from, to] : rel.pairs()) it->second.add_pair(from, to);
    }
  }
  // One loop serves both type maps; comparing addresses picks the matching destination.
  for (const auto* types : {&other.node_property_types, &other.rel_property_types}) {
    auto& into =
        types == &other.node_property_types ? out.node_property_types : out.rel_property_types;
    for (const auto& [name, props] : *types) {
      auto& known = into[name];
      // try_emplace leaves an existing entry alone, which is how a type given by `base` wins.
      for (const auto& [prop, type] : props) known.try_emplace(prop, type);
    }
  }
  return out;
}

}  // namespace graphwarden::schema
