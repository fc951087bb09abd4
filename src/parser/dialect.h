// The Cypher dialects the parser and the checks understand.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace graphwarden::parser {

// Core: the dialect checked by default. Neo4j: the Cypher that Neo4j 5 accepts.
enum class Dialect : uint8_t { Core, Neo4j };

constexpr std::string_view dialect_name(Dialect d) { return d == Dialect::Core ? "core" : "neo4j"; }

constexpr std::optional<Dialect> dialect_from_name(std::string_view name) {
  if (name == "core") return Dialect::Core;
  if (name == "neo4j") return Dialect::Neo4j;
  return std::nullopt;
}

}  // namespace graphwarden::parser
