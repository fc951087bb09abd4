// The graph schema: node labels with their property names, relationship
// types with source label, target label and property names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace graphwarden::schema {

// Transparent hashing so lookups by string_view need no temporary string.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
template <typename V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

// A relationship type: the endpoint pairs it connects and its properties.
// (source, target) is the first pair; a type that connects several pairs of
// labels keeps the others, in the order declared, in `more_pairs`.
struct RelDef {
  std::string source;
  std::string target;
  StringSet properties;
  std::vector<std::pair<std::string, std::string>> more_pairs = {};

  // Every endpoint pair, (source, target) first.
  std::vector<std::pair<std::string_view, std::string_view>> pairs() const;
  size_t pair_count() const { return 1 + more_pairs.size(); }
  // Adds a pair at the end unless the type already has it.
  void add_pair(std::string_view from, std::string_view to);
  // Adds one (source, target, properties) triple of a type declared as a
  // list of them: the first (`first`) gives (source, target), the others
  // more pairs; the properties are the union of all.
  void add_triple(RelDef&& triple, bool first);
};

class Schema {
 public:
  StringMap<StringSet> nodes;
  StringMap<RelDef> relationships;
  // Property types where the source of the schema gave them (property ->
  // type name, e.g. "STRING"); no check uses them.
  StringMap<StringMap<std::string>> node_property_types;
  StringMap<StringMap<std::string>> rel_property_types;

  // Sorted lookups (ascending byte order). The views borrow from the schema.
  std::vector<std::string_view> node_labels() const;
  std::vector<std::string_view> rel_types() const;
  std::vector<std::string_view> node_properties(std::string_view label) const;
  std::vector<std::string_view> rel_properties(std::string_view rel_type) const;
  std::optional<std::pair<std::string_view, std::string_view>> rel_src_tgt(
      std::string_view rel_type) const;
  // Every endpoint pair of a type, the first one first; empty when undeclared.
  std::vector<std::pair<std::string_view, std::string_view>> rel_endpoint_pairs(
      std::string_view rel_type) const;
  bool has_node_label(std::string_view label) const { return nodes.find(label) != nodes.end(); }
  bool has_rel_type(std::string_view rel_type) const {
    return relationships.find(rel_type) != relationships.end();
  }
  // Unsorted membership tests used on hot paths.
  const StringSet* node_property_set(std::string_view label) const;
  const RelDef* find_rel(std::string_view rel_type) const;
};

// The union of two schemas: labels and types of both; property sets of a
// label or type present in both are united; a type present in both keeps
// every endpoint pair of both, those of `base` first (so its first pair stays
// `base`'s), without duplicates. Property types of `base` win.
Schema merge(const Schema& base, const Schema& other);

}  // namespace graphwarden::schema
