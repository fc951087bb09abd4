// Diagnostics: one record per finding of the validator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace graphwarden::validator {

enum class DiagnosticCode : uint8_t {
#define GW_DIAGNOSTIC(value, code, name) value,
#include "validator/diagnostic_codes.def"
#undef GW_DIAGNOSTIC
};

enum class Severity : uint8_t { Error, Warning };

namespace detail {
struct CodeInfo {
  std::string_view code;
  std::string_view name;
};
inline constexpr CodeInfo kCodeInfo[] = {
#define GW_DIAGNOSTIC(value, code, name) {code, name},
#include "validator/diagnostic_codes.def"
#undef GW_DIAGNOSTIC
};
}  // namespace detail

inline constexpr size_t kDiagnosticCodeCount = std::size(detail::kCodeInfo);
static_assert(kDiagnosticCodeCount == 55, "24 diagnostic codes and 31 of the Neo4j dialect");

// Short code, e.g. "E201".
constexpr std::string_view short_code(DiagnosticCode c) {
  return detail::kCodeInfo[static_cast<size_t>(c)].code;
}
// Code name, e.g. "UnknownNodeLabel".
constexpr std::string_view code_name(DiagnosticCode c) {
  return detail::kCodeInfo[static_cast<size_t>(c)].name;
}
constexpr Severity severity_of(DiagnosticCode c) {
  return short_code(c)[0] == 'E' ? Severity::Error : Severity::Warning;
}
constexpr std::string_view severity_text(Severity s) {
  return s == Severity::Error ? "error" : "warning";
}

// A mechanical fix: replace `original` in the query text by `replacement`.
struct Suggestion {
  std::string original;
  std::string replacement;
  std::string description;
  bool operator==(const Suggestion&) const = default;
};

// A stretch of the query text, in bytes: [begin, end).
struct ByteRange {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// Where a finding stands, as people and Python count: line and column from 1
// (columns count characters, as for syntax errors), start and end in code
// points from the start of the query.
struct Location {
  uint32_t line = 1;
  uint32_t column = 1;
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const Location&) const = default;
};

// The repair of one occurrence: the bytes `range` of the query become `text`.
struct TextEdit {
  ByteRange range;
  std::string text;
  bool operator==(const TextEdit&) const = default;
};

// A packed result (packed_result.h) keeps every field: a new field goes
// there too.
struct ValidationDiagnostic {
  DiagnosticCode code;
  Severity severity;
  std::string message;
  std::optional<Suggestion> suggestion;
  std::optional<std::pair<uint32_t, uint32_t>> position;  // (line, column), syntax errors only
  // The text the finding is about: the name as written (labels and types
  // with their colon), else the pattern, item or expression.
  std::optional<ByteRange> span = std::nullopt;
  // The same place in lines, columns and code points; set by the validator.
  std::optional<Location> location = std::nullopt;
  // What applying the suggestion changes, present with every suggestion.
  std::optional<TextEdit> edit = std::nullopt;
  // Whether the suggestion is close and unambiguous enough to apply without
  // a person looking at it; absent without a suggestion.
  std::optional<bool> suggestion_safe = std::nullopt;
  bool operator==(const ValidationDiagnostic&) const = default;
};

}  // namespace graphwarden::validator
