// The built-in functions the validator knows: lower-case name, argument
// counts, whether the function aggregates and whether it aggregates numbers
// only. Calls are looked up by the
// lower-case form of the name as written; anything else is a user-defined or
// unknown function.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace graphwarden::validator {

struct KnownFunction {
  std::string_view name;
  uint8_t min_args;
  std::optional<uint8_t> max_args;  // absent: no upper limit
  bool aggregate;
  bool numeric = false;  // aggregates numbers only: a string literal argument is E601
};

namespace detail {
constexpr KnownFunction agg(std::string_view n, uint8_t lo, uint8_t hi) {
  return {n, lo, hi, true};
}
constexpr KnownFunction numeric_agg(std::string_view n, uint8_t lo, uint8_t hi) {
  return {n, lo, hi, true, true};
}
constexpr KnownFunction fn(std::string_view n, uint8_t lo, uint8_t hi) {
  return {n, lo, hi, false};
}
constexpr KnownFunction variadic(std::string_view n, uint8_t lo) {
  return {n, lo, std::nullopt, false};
}
}  // namespace detail

// clang-format off
inline constexpr std::array known_functions = {
    detail::agg("count", 1, 1), detail::agg("collect", 1, 1), detail::numeric_agg("sum", 1, 1),
    detail::numeric_agg("avg", 1, 1), detail::agg("min", 1, 1), detail::agg("max", 1, 1),
    detail::numeric_agg("stdev", 1, 1), detail::numeric_agg("stdevp", 1, 1),
    detail::numeric_agg("percentilecont", 2, 2), detail::numeric_agg("percentiledisc", 2, 2),

    detail::fn("tolower", 1, 1), detail::fn("toupper", 1, 1), detail::fn("trim", 1, 1),
    detail::fn("ltrim", 1, 1), detail::fn("rtrim", 1, 1), detail::fn("reverse", 1, 1),
    detail::fn("tostring", 1, 1), detail::fn("abs", 1, 1), detail::fn("ceil", 1, 1),
    detail::fn("floor", 1, 1), detail::fn("sign", 1, 1), detail::fn("tointeger", 1, 1),
    detail::fn("tofloat", 1, 1), detail::fn("sqrt", 1, 1), detail::fn("log", 1, 1),
    detail::fn("log10", 1, 1), detail::fn("exp", 1, 1), detail::fn("sin", 1, 1),
    detail::fn("cos", 1, 1), detail::fn("tan", 1, 1), detail::fn("asin", 1, 1),
    detail::fn("acos", 1, 1), detail::fn("atan", 1, 1), detail::fn("radians", 1, 1),
    detail::fn("degrees", 1, 1), detail::fn("size", 1, 1), detail::fn("head", 1, 1),
    detail::fn("tail", 1, 1), detail::fn("last", 1, 1), detail::fn("keys", 1, 1),
    detail::fn("labels", 1, 1), detail::fn("nodes", 1, 1), detail::fn("relationships", 1, 1),
    detail::fn("properties", 1, 1), detail::fn("type", 1, 1), detail::fn("id", 1, 1),
    detail::fn("elementid", 1, 1), detail::fn("startnode", 1, 1), detail::fn("endnode", 1, 1),
    detail::fn("duration", 1, 1), detail::fn("point", 1, 1), detail::fn("toboolean", 1, 1),
    detail::fn("exists", 1, 1),

    detail::fn("replace", 3, 3),
    detail::fn("substring", 2, 3), detail::fn("range", 2, 3),
    detail::fn("left", 2, 2), detail::fn("right", 2, 2), detail::fn("split", 2, 2),
    detail::fn("atan2", 2, 2), detail::fn("distance", 2, 2),
    detail::fn("round", 1, 2),
    detail::fn("rand", 0, 0), detail::fn("e", 0, 0), detail::fn("pi", 0, 0),
    detail::fn("randomuuid", 0, 0), detail::fn("timestamp", 0, 0),
    detail::fn("date", 0, 1), detail::fn("datetime", 0, 1), detail::fn("time", 0, 1),
    detail::fn("localtime", 0, 1), detail::fn("localdatetime", 0, 1),
    detail::variadic("coalesce", 1),
};
// clang-format on

static_assert(known_functions.size() == 73, "73 built-in functions");

namespace detail {
constexpr bool known_functions_well_formed() {
  for (size_t i = 0; i < known_functions.size(); ++i) {
    for (char c : known_functions[i].name) {
      if (c >= 'A' && c <= 'Z') return false;  // lookups compare lower-case forms
    }
    for (size_t j = i + 1; j < known_functions.size(); ++j) {
      if (known_functions[i].name == known_functions[j].name) return false;
    }
  }
  return true;
}
}  // namespace detail
static_assert(detail::known_functions_well_formed(), "function names are lower case and unique");

// The length of the longest name in the table.
inline constexpr size_t kLongestKnownFunction = [] {
  size_t longest = 0;
  for (const KnownFunction& f : known_functions) longest = std::max(longest, f.name.size());
  return longest;
}();

namespace detail {
// The table's entries grouped by the length of their names: the entries of
// length n are order[start[n]] up to order[start[n + 1]].
struct FunctionsByLength {
  std::array<uint8_t, known_functions.size()> order{};
  std::array<uint8_t, kLongestKnownFunction + 2> start{};
};
constexpr FunctionsByLength functions_by_length() {
  FunctionsByLength index;
  size_t at = 0;
  for (size_t n = 0; n <= kLongestKnownFunction; ++n) {
    index.start[n] = static_cast<uint8_t>(at);
    for (size_t i = 0; i < known_functions.size(); ++i) {
      if (known_functions[i].name.size() == n) index.order[at++] = static_cast<uint8_t>(i);
    }
  }
  index.start[kLongestKnownFunction + 1] = static_cast<uint8_t>(at);
  return index;
}
inline constexpr FunctionsByLength kFunctionsByLength = functions_by_length();
static_assert(kFunctionsByLength.start[kLongestKnownFunction + 1] == known_functions.size());
}  // namespace detail

// The entry whose name equals `lower_name` exactly, or nullptr.
constexpr const KnownFunction* find_known_function(std::string_view lower_name) {
  const size_t n = lower_name.size();
  if (n == 0 || n > kLongestKnownFunction) return nullptr;
  const detail::FunctionsByLength& index = detail::kFunctionsByLength;
  for (size_t i = index.start[n]; i < index.start[n + 1]; ++i) {
    const KnownFunction& f = known_functions[index.order[i]];
    if (f.name[0] == lower_name[0] && f.name == lower_name) return &f;
  }
  return nullptr;
}

// The aggregates that take only numbers: a string literal argument is E601.
constexpr bool is_numeric_aggregate(std::string_view lower_name) {
  const KnownFunction* f = find_known_function(lower_name);
  return f && f->numeric;
}

}  // namespace graphwarden::validator
