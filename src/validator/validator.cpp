#include "validator/validator.h"

#include <algorithm>
#include <cstring>
#include <string.h>  // memmem
#include <unordered_set>
#include <variant>

#include "parser/parse.h"
#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {
namespace {

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void replace_all(std::string& out, std::string_view text, std::string_view original,
                 std::string_view replacement) {
  out.clear();
  if (original.empty()) {
    // Matches before every character and after the last one.
    out.reserve(text.size() + (text.size() + 1) * replacement.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (!is_utf8_continuation(text[i])) out += replacement;
      out += text[i];
    }
    out += replacement;
    return;
  }
  size_t pos = 0;
  for (;;) {
    const void* found = memmem(text.data() + pos, text.size() - pos, original.data(),
                               original.size());
    if (!found) break;
    size_t hit = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    out.append(text, pos, hit - pos);
    out += replacement;
    pos = hit + original.size();
  }
  out.append(text, pos);
}

bool occurs_in(std::string_view text, std::string_view original) {
  return original.empty() ||
         memmem(text.data(), text.size(), original.data(), original.size()) != nullptr;
}

struct FixPairHash {
  size_t operator()(const FixPair& p) const {
    size_t h = std::hash<std::string_view>{}(p.first);
    return h ^ (std::hash<std::string_view>{}(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

ValidationResult parse_failure_result(std::string message,
                                      std::optional<std::pair<uint32_t, uint32_t>> position) {
  ValidationResult result;
  result.is_valid = false;
  result.errors.push_back(message);
  result.syntax_errors.push_back(message);
  result.diagnostics.push_back(ValidationDiagnostic{DiagnosticCode::ParseError, Severity::Error,
                                                    std::move(message), std::nullopt, position});
  return result;
}

}  // namespace

std::string apply_fixes(std::string_view text, const std::vector<FixPair>& fixes) {
  std::string current(text);
  std::string next;
  for (const auto& [original, replacement] : fixes) {
    // Each fix rescans the text as the previous fixes left it. A fix whose
    // original no longer occurs costs one search and no copy.
    if (!occurs_in(current, original)) continue;
    replace_all(next, current, original, replacement);
    current.swap(next);
  }
  return current;
}

std::optional<std::string> auto_correct(std::string_view query,
                                        const std::vector<ValidationDiagnostic>& diagnostics) {
  std::vector<FixPair> fixes;
  std::unordered_set<FixPair, FixPairHash> seen;
  for (const ValidationDiagnostic& diag : diagnostics) {
    if (diag.severity != Severity::Error) continue;
    if (!diag.suggestion) return std::nullopt;
    FixPair pair{diag.suggestion->original, diag.suggestion->replacement};
    if (seen.insert(pair).second) fixes.push_back(pair);
  }
  // Longest original first, so that a short fix cannot break the text of a
  // longer one that contains it; equal lengths keep their order.
  std::stable_sort(fixes.begin(), fixes.end(), [](const FixPair& a, const FixPair& b) {
    return a.first.size() > b.first.size();
  });
  return apply_fixes(query, fixes);
}

Graphwarden::Graphwarden(schema::Schema schema)
    : schema_(std::move(schema)),
      node_labels_(schema_.node_labels()),
      rel_types_(schema_.rel_types()) {}

ValidationResult Graphwarden::validate(std::string_view query) const {
  auto parsed = parser::parse_with_detail(query);
  if (auto* failure = std::get_if<parser::ParseFailure>(&parsed)) {
    return parse_failure_result(std::move(failure->message), failure->position);
  }
  const auto& root = std::get<parser::ast::CypherQuery>(parsed);

  ValidationResult result;
  // A standalone procedure call checks nothing.
  if (const auto* regular = std::get_if<parser::ast::RegularQuery>(&root)) {
    SemanticValidator semantic(schema_, node_labels_, rel_types_);
    semantic.validate_regular_query(*regular);
    result.semantic_errors = semantic.take_error_texts();
    result.warnings = semantic.take_warning_texts();
    result.diagnostics = semantic.take_diagnostics();
  }
  result.errors = result.semantic_errors;
  result.is_valid = result.errors.empty();
  if (!result.is_valid) result.fixed_query = auto_correct(query, result.diagnostics);
  return result;
}

}  // namespace graphwarden::validator
