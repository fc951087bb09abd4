#include "validator/validator.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "parser/depth_scan.h"
#include "parser/parse.h"
#include "util/large_stack.h"
#include "util/utf8.h"
#include "validator/query_mistakes.h"
#include "validator/semantic/neo4j_compile_checks.h"
#include "validator/semantic/semantic_validator.h"

namespace graphwarden::validator {
namespace {

ValidationResult parse_failure_result(std::string_view query, parser::ParseFailure failure) {
  ValidationResult result;
  result.is_valid = false;
  result.errors.push_back(failure.message);
  result.syntax_errors.push_back(failure.message);
  ValidationDiagnostic diagnostic{DiagnosticCode::ParseError, Severity::Error,
                                  std::move(failure.message), std::nullopt, failure.position};
  if (failure.position && failure.offset && *failure.offset <= query.size()) {
    // The character at which the text stopped making sense (nothing at its end).
    uint32_t end = *failure.offset;
    if (end < query.size()) {
      ++end;
      while (end < query.size() && util::is_utf8_continuation(query[end])) ++end;
    }
    diagnostic.span = ByteRange{*failure.offset, end};
  }
  result.diagnostics.push_back(std::move(diagnostic));
  return result;
}

// Whether the text starts with the prefix `CYPHER 25` (after blanks).
bool starts_with_cypher25(std::string_view text) {
  size_t i = 0;
  const auto blank = [&](size_t at) {
    return at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r');
  };
  while (blank(i)) ++i;
  constexpr std::string_view kWord = "cypher";
  if (text.size() - i < kWord.size()) return false;
  for (size_t k = 0; k < kWord.size(); ++k) {
    char c = text[i + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kWord[k]) return false;
  }
  i += kWord.size();
  if (!blank(i)) return false;
  while (blank(i)) ++i;
  const bool digit_after = i + 2 < text.size() && text[i + 2] >= '0' && text[i + 2] <= '9';
  return text.substr(i, 2) == "25" && !digit_after;
}

}  // namespace

namespace {

// The end of `span` without the blanks and comments that a construct's node
// takes in after its last token: read forward, so that quotes and comment
// markers inside string literals and quoted names are told apart.
uint32_t end_of_last_token(std::string_view query, const ByteRange& span) {
  size_t last = span.begin;
  size_t i = span.begin;
  const size_t end = span.end;
  while (i < end) {
    const char c = query[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '/' && i + 1 < end && query[i + 1] == '/') {
      size_t nl = query.find('\n', i + 2);
      i = nl == std::string_view::npos || nl >= end ? end : nl + 1;
    } else if (c == '/' && i + 1 < end && query[i + 1] == '*') {
      size_t close = query.find("*/", i + 2);
      i = close == std::string_view::npos || close + 2 > end ? end : close + 2;
    } else if (c == '\'' || c == '"' || c == '`') {
      ++i;
      while (i < end && query[i] != c) i += (c != '`' && query[i] == '\\') ? 2 : 1;
      i = std::min(i + 1, end);
      last = i;
    } else {
      last = ++i;
    }
  }
  return static_cast<uint32_t>(last);
}

}  // namespace

void locate(std::string_view query, std::vector<ValidationDiagnostic>& diagnostics) {
  // Every offset asked for, visited in order in one pass over the text.
  struct Wanted {
    uint32_t offset;
    size_t diagnostic;
    bool is_end;
  };
  std::vector<Wanted> wanted;
  wanted.reserve(2 * diagnostics.size());
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    auto& span = diagnostics[i].span;
    if (!span || span->begin > span->end || span->end > query.size()) continue;
    if (diagnostics[i].code != DiagnosticCode::ParseError && span->end > span->begin) {
      span->end = std::max(span->begin + 1, end_of_last_token(query, *span));
    }
    diagnostics[i].location = Location{};
    wanted.push_back({span->begin, i, false});
    wanted.push_back({span->end, i, true});
  }
  std::sort(wanted.begin(), wanted.end(),
            [](const Wanted& a, const Wanted& b) { return a.offset < b.offset; });
  // Counted as for syntax errors: a line feed starts a line, a carriage
  // return right before a line feed belongs to the break unless the offset
  // falls between them, columns count characters.
  uint32_t line = 1;
  uint32_t column = 1;
  uint32_t code_points = 0;
  size_t at = 0;
  for (const Wanted& w : wanted) {
    for (; at < w.offset; ++at) {
      const char c = query[at];
      // Most bytes are neither a break nor a continuation byte.
      if (static_cast<unsigned char>(c) > '\r' && !util::is_utf8_continuation(c)) {
        ++code_points;
        ++column;
        continue;
      }
      if (util::is_utf8_continuation(c)) continue;
      ++code_points;
      if (c == '\n') {
        ++line;
        column = 1;
      } else if (!(c == '\r' && at + 1 < query.size() && query[at + 1] == '\n')) {
        ++column;
      }
    }
    Location& location = *diagnostics[w.diagnostic].location;
    if (w.is_end) {
      location.end = code_points;
      continue;
    }
    location.start = code_points;
    location.line = line;
    // A carriage return just before the offset counts when a line feed follows it.
    const bool split_break = w.offset > 0 && query[w.offset - 1] == '\r' &&
                             w.offset < query.size() && query[w.offset] == '\n';
    location.column = column + (split_break ? 1 : 0);
  }
}

Graphwarden::Graphwarden(schema::Schema schema, parser::Dialect dialect)
    : schema_(std::move(schema)),
      dialect_(dialect),
      names_(std::make_unique<const SchemaNames>(schema_)) {}

ValidationResult Graphwarden::validate(std::string_view query) const {
  // Deeply nested texts are parsed and checked on a thread with a large
  // stack; the result is the same on every thread.
  const parser::StackScan scan(query);
  if (scan.move_to_large_stack()) {
    return util::run_on_large_stack([this, query] { return validate(query); });
  }
  auto parsed = parser::parse_with_detail(query, dialect_);
  if (auto* failure = std::get_if<parser::ParseFailure>(&parsed)) {
    ValidationResult result = parse_failure_result(query, std::move(*failure));
    if (dialect_ == parser::Dialect::Neo4j) {
      // What to write instead, when the text shows a habit of generated queries.
      if (std::optional<ValidationDiagnostic> mistake = find_query_mistake(query)) {
        result.errors.push_back(mistake->message);
        result.syntax_errors.push_back(mistake->message);
        result.diagnostics.push_back(std::move(*mistake));
      }
    }
    locate(query, result.diagnostics);
    return result;
  }
  const auto& root = std::get<parser::ast::CypherQuery>(parsed);

  ValidationResult result;
  // A standalone procedure call checks nothing.
  if (const auto* regular = std::get_if<parser::ast::RegularQuery>(&root)) {
    SemanticValidator semantic(schema_, *names_, dialect_);
    semantic.set_query_text(query);
    if (dialect_ == parser::Dialect::Neo4j) semantic.set_cypher25(starts_with_cypher25(query));
    semantic.validate_regular_query(*regular);
    result.semantic_errors = semantic.take_error_texts();
    result.warnings = semantic.take_warning_texts();
    result.diagnostics = semantic.take_diagnostics();
    if (dialect_ == parser::Dialect::Neo4j) {
      const size_t first = result.diagnostics.size();
      check_neo4j_compile_rules(*regular, query, result.diagnostics);
      for (size_t i = first; i < result.diagnostics.size(); ++i) {
        result.semantic_errors.push_back(result.diagnostics[i].message);
      }
    }
  }
  locate(query, result.diagnostics);
  result.errors = result.semantic_errors;
  result.is_valid = result.errors.empty();
  if (!result.is_valid) {
    // The Neo4j dialect repairs only what is safe to repair unseen.
    result.fixed_query =
        auto_correct(query, result.diagnostics, dialect_ == parser::Dialect::Neo4j);
  }
  return result;
}

}  // namespace graphwarden::validator
