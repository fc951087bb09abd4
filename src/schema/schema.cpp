#include "schema/schema.h"

#include <algorithm>

namespace graphwarden::schema {
namespace {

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

std::vector<std::string_view> Schema::node_labels() const { return sorted_keys(nodes); }
std::vector<std::string_view> Schema::rel_types() const { return sorted_keys(relationships); }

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
    out.nodes[label].insert(props.begin(), props.end());
  }
  for (const auto& [type, rel] : other.relationships) {
    auto it = out.relationships.find(type);
    if (it == out.relationships.end()) {
      out.relationships.emplace(type, rel);
    } else {
      it->second.properties.insert(rel.properties.begin(), rel.properties.end());
    }
  }
  return out;
}

}  // namespace graphwarden::schema
