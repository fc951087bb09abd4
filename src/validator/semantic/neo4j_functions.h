// The built-in functions of Neo4j 5, for the Neo4j dialect: name as the
// manual spells it, argument counts, whether the function aggregates, and
// whether the function is valid Cypher 5, exists only in Cypher 25, or was
// removed (with the form to write instead). Names are compared without
// regard to case, as Neo4j resolves them.
//
// Special forms count their comma-separated parts as written: all/any/none/
// single(x IN list WHERE p) is one, reduce(acc = init, x IN list | e) two.
// `exists` has two rows: the valid form takes a pattern, the removed one a
// property.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace graphwarden::validator {

struct Neo4jFunction {
  enum class Status : uint8_t { Cypher5, Cypher25Only, Removed };
  std::string_view name;
  uint8_t min_args;
  std::optional<uint8_t> max_args;  // absent: no upper limit
  bool aggregate;
  Status status;
  std::string_view removed_in;   // Removed rows: the Neo4j version
  std::string_view replacement;  // Removed rows: what to write instead
};

namespace neo4j_rows {
inline constexpr std::optional<uint8_t> kVariadic = std::nullopt;
constexpr Neo4jFunction agg(std::string_view n, uint8_t lo, std::optional<uint8_t> hi) {
  return {n, lo, hi, true, Neo4jFunction::Status::Cypher5, {}, {}};
}
constexpr Neo4jFunction fn(std::string_view n, uint8_t lo, std::optional<uint8_t> hi) {
  return {n, lo, hi, false, Neo4jFunction::Status::Cypher5, {}, {}};
}
constexpr Neo4jFunction cypher25(std::string_view n, uint8_t lo, std::optional<uint8_t> hi) {
  return {n, lo, hi, false, Neo4jFunction::Status::Cypher25Only, {}, {}};
}
// `{property}` in the replacement stands for the argument as written.
constexpr Neo4jFunction removed(std::string_view n, uint8_t lo, std::optional<uint8_t> hi,
                                std::string_view version, std::string_view replacement) {
  return {n, lo, hi, false, Neo4jFunction::Status::Removed, version, replacement};
}
}  // namespace neo4j_rows

// clang-format off
inline constexpr std::array neo4j_functions = {
    // aggregating
    neo4j_rows::agg("avg", 1, 1),
    neo4j_rows::agg("collect", 1, 1),
    neo4j_rows::agg("count", 1, 1),
    neo4j_rows::agg("max", 1, 1),
    neo4j_rows::agg("min", 1, 1),
    neo4j_rows::agg("percentileCont", 2, 2),
    neo4j_rows::agg("percentileDisc", 2, 2),
    neo4j_rows::agg("stDev", 1, 1),
    neo4j_rows::agg("stDevP", 1, 1),
    neo4j_rows::agg("sum", 1, 1),
    // database
    neo4j_rows::fn("db.nameFromElementId", 1, 1),
    // genai
    neo4j_rows::fn("genai.vector.encode", 2, 3),
    // graph
    neo4j_rows::fn("graph.byElementId", 1, 1),
    neo4j_rows::fn("graph.byName", 1, 1),
    neo4j_rows::fn("graph.names", 0, 0),
    neo4j_rows::fn("graph.propertiesByName", 1, 1),
    // list
    neo4j_rows::fn("keys", 1, 1),
    neo4j_rows::fn("labels", 1, 1),
    neo4j_rows::fn("nodes", 1, 1),
    neo4j_rows::fn("range", 2, 3),
    neo4j_rows::fn("reduce", 2, 2),
    neo4j_rows::fn("relationships", 1, 1),
    neo4j_rows::fn("tail", 1, 1),
    neo4j_rows::fn("toBooleanList", 1, 1),
    neo4j_rows::fn("toFloatList", 1, 1),
    neo4j_rows::fn("toIntegerList", 1, 1),
    neo4j_rows::fn("toStringList", 1, 1),
    // load-csv
    neo4j_rows::fn("file", 0, 0),
    neo4j_rows::fn("linenumber", 0, 0),
    // logarithmic
    neo4j_rows::fn("e", 0, 0),
    neo4j_rows::fn("exp", 1, 1),
    neo4j_rows::fn("log", 1, 1),
    neo4j_rows::fn("log10", 1, 1),
    neo4j_rows::fn("sqrt", 1, 1),
    // numeric
    neo4j_rows::fn("abs", 1, 1),
    neo4j_rows::fn("ceil", 1, 1),
    neo4j_rows::fn("floor", 1, 1),
    neo4j_rows::fn("isNaN", 1, 1),
    neo4j_rows::fn("rand", 0, 0),
    neo4j_rows::fn("round", 1, 3),
    neo4j_rows::fn("sign", 1, 1),
    // trigonometric
    neo4j_rows::fn("acos", 1, 1),
    neo4j_rows::fn("asin", 1, 1),
    neo4j_rows::fn("atan", 1, 1),
    neo4j_rows::fn("atan2", 2, 2),
    neo4j_rows::fn("cos", 1, 1),
    neo4j_rows::fn("cot", 1, 1),
    neo4j_rows::fn("degrees", 1, 1),
    neo4j_rows::fn("haversin", 1, 1),
    neo4j_rows::fn("pi", 0, 0),
    neo4j_rows::fn("radians", 1, 1),
    neo4j_rows::fn("sin", 1, 1),
    neo4j_rows::fn("tan", 1, 1),
    // predicate
    neo4j_rows::fn("all", 1, 1),
    neo4j_rows::fn("any", 1, 1),
    neo4j_rows::fn("exists", 1, 1),
    neo4j_rows::fn("isEmpty", 1, 1),
    neo4j_rows::fn("none", 1, 1),
    neo4j_rows::fn("single", 1, 1),
    // scalar
    neo4j_rows::fn("char_length", 1, 1),
    neo4j_rows::fn("character_length", 1, 1),
    neo4j_rows::fn("coalesce", 1, neo4j_rows::kVariadic),
    neo4j_rows::fn("elementId", 1, 1),
    neo4j_rows::fn("endNode", 1, 1),
    neo4j_rows::fn("head", 1, 1),
    neo4j_rows::fn("id", 1, 1),
    neo4j_rows::fn("last", 1, 1),
    neo4j_rows::fn("length", 1, 1),
    neo4j_rows::fn("nullIf", 2, 2),
    neo4j_rows::fn("properties", 1, 1),
    neo4j_rows::fn("randomUUID", 0, 0),
    neo4j_rows::fn("size", 1, 1),
    neo4j_rows::fn("startNode", 1, 1),
    neo4j_rows::fn("timestamp", 0, 0),
    neo4j_rows::fn("toBoolean", 1, 1),
    neo4j_rows::fn("toBooleanOrNull", 1, 1),
    neo4j_rows::fn("toFloat", 1, 1),
    neo4j_rows::fn("toFloatOrNull", 1, 1),
    neo4j_rows::fn("toInteger", 1, 1),
    neo4j_rows::fn("toIntegerOrNull", 1, 1),
    neo4j_rows::fn("type", 1, 1),
    neo4j_rows::fn("valueType", 1, 1),
    // string
    neo4j_rows::fn("btrim", 1, 2),
    neo4j_rows::fn("left", 2, 2),
    neo4j_rows::fn("lower", 1, 1),
    neo4j_rows::fn("ltrim", 1, 2),
    neo4j_rows::fn("normalize", 1, 2),
    neo4j_rows::fn("replace", 3, 3),
    neo4j_rows::fn("right", 2, 2),
    neo4j_rows::fn("rtrim", 1, 2),
    neo4j_rows::fn("split", 2, 2),
    neo4j_rows::fn("substring", 2, 3),
    neo4j_rows::fn("toLower", 1, 1),
    neo4j_rows::fn("toString", 1, 1),
    neo4j_rows::fn("toStringOrNull", 1, 1),
    neo4j_rows::fn("toUpper", 1, 1),
    neo4j_rows::fn("trim", 1, 1),
    neo4j_rows::fn("upper", 1, 1),
    // string|list
    neo4j_rows::fn("reverse", 1, 1),
    // spatial
    neo4j_rows::fn("point", 1, 1),
    neo4j_rows::fn("point.distance", 2, 2),
    neo4j_rows::fn("point.withinBBox", 3, 3),
    // temporal-duration
    neo4j_rows::fn("duration", 1, 1),
    neo4j_rows::fn("duration.between", 2, 2),
    neo4j_rows::fn("duration.inDays", 2, 2),
    neo4j_rows::fn("duration.inMonths", 2, 2),
    neo4j_rows::fn("duration.inSeconds", 2, 2),
    // temporal-instant
    neo4j_rows::fn("date", 0, 1),
    neo4j_rows::fn("date.realtime", 0, 1),
    neo4j_rows::fn("date.statement", 0, 1),
    neo4j_rows::fn("date.transaction", 0, 1),
    neo4j_rows::fn("date.truncate", 1, 3),
    neo4j_rows::fn("datetime", 0, 1),
    neo4j_rows::fn("datetime.fromepoch", 2, 2),
    neo4j_rows::fn("datetime.fromepochmillis", 1, 1),
    neo4j_rows::fn("datetime.realtime", 0, 1),
    neo4j_rows::fn("datetime.statement", 0, 1),
    neo4j_rows::fn("datetime.transaction", 0, 1),
    neo4j_rows::fn("datetime.truncate", 1, 3),
    neo4j_rows::fn("localdatetime", 0, 1),
    neo4j_rows::fn("localdatetime.realtime", 0, 1),
    neo4j_rows::fn("localdatetime.statement", 0, 1),
    neo4j_rows::fn("localdatetime.transaction", 0, 1),
    neo4j_rows::fn("localdatetime.truncate", 1, 3),
    neo4j_rows::fn("localtime", 0, 1),
    neo4j_rows::fn("localtime.realtime", 0, 1),
    neo4j_rows::fn("localtime.statement", 0, 1),
    neo4j_rows::fn("localtime.transaction", 0, 1),
    neo4j_rows::fn("localtime.truncate", 1, 3),
    neo4j_rows::fn("time", 0, 1),
    neo4j_rows::fn("time.realtime", 0, 1),
    neo4j_rows::fn("time.statement", 0, 1),
    neo4j_rows::fn("time.transaction", 0, 1),
    neo4j_rows::fn("time.truncate", 1, 3),
    // vector
    neo4j_rows::fn("vector.similarity.cosine", 2, 2),
    neo4j_rows::fn("vector.similarity.euclidean", 2, 2),
    // Cypher 25 only: trigonometric
    neo4j_rows::cypher25("cosh", 1, 1),
    neo4j_rows::cypher25("coth", 1, 1),
    neo4j_rows::cypher25("sinh", 1, 1),
    neo4j_rows::cypher25("tanh", 1, 1),
    // Cypher 25 only: predicate
    neo4j_rows::cypher25("allReduce", 3, 3),
    // Cypher 25 only: temporal-format
    neo4j_rows::cypher25("format", 1, 2),
    // Cypher 25 only: vector
    neo4j_rows::cypher25("vector", 3, 3),
    neo4j_rows::cypher25("vector_dimension_count", 1, 1),
    neo4j_rows::cypher25("vector_distance", 3, 3),
    neo4j_rows::cypher25("vector_norm", 2, 2),
    // Cypher 25 only: list
    neo4j_rows::cypher25("coll.distinct", 1, 1),
    neo4j_rows::cypher25("coll.flatten", 1, 2),
    neo4j_rows::cypher25("coll.indexOf", 2, 2),
    neo4j_rows::cypher25("coll.insert", 3, 3),
    neo4j_rows::cypher25("coll.max", 1, 1),
    neo4j_rows::cypher25("coll.min", 1, 1),
    neo4j_rows::cypher25("coll.remove", 2, 2),
    neo4j_rows::cypher25("coll.sort", 1, 1),
    // Cypher 25 only: string
    neo4j_rows::cypher25("string.indexOf", 2, 2),
    neo4j_rows::cypher25("string.join", 2, 2),
    neo4j_rows::cypher25("string.regexReplace", 3, 3),
    // Cypher 25 only: security
    neo4j_rows::cypher25("abac.native.user_tags", 0, 0),
    neo4j_rows::cypher25("abac.oidc.user_attribute", 1, 1),
    // Cypher 25 only: uuid
    neo4j_rows::cypher25("uuid", 0, 2),
    neo4j_rows::cypher25("uuid.leastSignificantBits", 1, 1),
    neo4j_rows::cypher25("uuid.mostSignificantBits", 1, 1),
    // Removed: predicate
    neo4j_rows::removed("exists", 1, 1, "5.0", "{property} IS NOT NULL"),
    neo4j_rows::removed("has", 1, 1, "3.0", "{property} IS NOT NULL"),
    // Removed: spatial
    neo4j_rows::removed("distance", 2, 2, "5.0", "point.distance()"),
    // Removed: list
    neo4j_rows::removed("rels", 1, 1, "4.0", "relationships()"),
    neo4j_rows::removed("extract", 1, 1, "4.0", "a list comprehension [x IN list | expr]"),
    neo4j_rows::removed("filter", 1, 1, "4.0", "a list comprehension [x IN list WHERE pred]"),
    // Removed: scalar
    neo4j_rows::removed("toInt", 1, 1, "4.0", "toInteger()"),
    // Removed: string
    neo4j_rows::removed("str", 1, 1, "3.0", "toString()"),
};
// clang-format on

static_assert(neo4j_functions.size() == 170, "170 rows: 136 Cypher 5, 26 Cypher 25, 8 removed");

namespace detail {
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
constexpr bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}
constexpr bool neo4j_functions_well_formed() {
  size_t by_status[3] = {0, 0, 0};
  for (size_t i = 0; i < neo4j_functions.size(); ++i) {
    const Neo4jFunction& f = neo4j_functions[i];
    ++by_status[static_cast<size_t>(f.status)];
    if ((f.status == Neo4jFunction::Status::Removed) == f.replacement.empty()) return false;
    if (f.max_args && *f.max_args < f.min_args) return false;
    for (size_t j = i + 1; j < neo4j_functions.size(); ++j) {
      // A name appears once, except `exists`: a valid row, then a removed one.
      if (iequal(f.name, neo4j_functions[j].name) && f.name != "exists") return false;
    }
  }
  return by_status[0] == 136 && by_status[1] == 26 && by_status[2] == 8;
}
}  // namespace detail
static_assert(detail::neo4j_functions_well_formed(),
              "unique names, a replacement exactly on removed rows, min <= max");

// The first row whose name equals `name` without regard to ASCII case, or
// nullptr. For `exists` that is the valid (pattern) row.
constexpr const Neo4jFunction* find_neo4j_function(std::string_view name) {
  for (const Neo4jFunction& f : neo4j_functions) {
    if (detail::iequal(f.name, name)) return &f;
  }
  return nullptr;
}

// The removed row of a name, or nullptr (`exists` with a property argument).
constexpr const Neo4jFunction* find_removed_neo4j_function(std::string_view name) {
  for (const Neo4jFunction& f : neo4j_functions) {
    if (f.status == Neo4jFunction::Status::Removed && detail::iequal(f.name, name)) return &f;
  }
  return nullptr;
}

}  // namespace graphwarden::validator
