// The validation driver: one query text in, one ValidationResult out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/dialect.h"
#include "schema/schema.h"
#include "validator/diagnostics.h"
#include "validator/semantic/closest_name.h"

namespace graphwarden::validator {

struct ValidationResult {
  bool is_valid = true;                    // errors is empty; warnings do not count
  std::vector<std::string> errors;         // syntax error or semantic errors
  std::vector<std::string> syntax_errors;  // at most one; Neo4j dialect: two
  std::vector<std::string> semantic_errors;
  std::vector<std::string> warnings;
  std::optional<std::string> fixed_query;         // present when every error has a fix
  std::vector<ValidationDiagnostic> diagnostics;  // in the order found

  // True when every field is as a valid query with no finding leaves it.
  bool nothing_found() const {
    return is_valid && errors.empty() && syntax_errors.empty() && semantic_errors.empty() &&
           warnings.empty() && !fixed_query && diagnostics.empty();
  }
  bool operator==(const ValidationResult&) const = default;
};

// A fix pair of the auto-correction: replace `first` by `second`.
using FixPair = std::pair<std::string_view, std::string_view>;

// Applies the fixes to `text` in the order given: each pair replaces every
// occurrence of its original, left to right, without rescanning what it
// wrote. An empty original matches at every character boundary.
std::string apply_fixes(std::string_view text, const std::vector<FixPair>& fixes);

// The two ways apply_fixes computes its result, exposed so that tests can hold
// one against the other; apply_fixes picks the cheaper for the input size.
// sequential: one pass over the whole text per pair, O(pairs * size).
// indexed: finds every occurrence of every original once, then after each
// replacement looks again only around the written text; its cost follows the
// number of replacements, not pairs * size. Both give the same text.
std::string apply_fixes_sequential(std::string_view text, const std::vector<FixPair>& fixes);
std::string apply_fixes_indexed(std::string_view text, const std::vector<FixPair>& fixes);

// The corrected text when every error diagnostic carries a suggestion: each
// error's edit replaces exactly the bytes of the occurrence it is about, and
// nothing else changes. Edits of one occurrence that agree count once;
// nullopt when some error has no suggestion, when two edits of one
// occurrence disagree, or when edits overlap.
// With `safe_only`, also nullopt when some error's suggestion is not safe.
std::optional<std::string> auto_correct(std::string_view query,
                                        const std::vector<ValidationDiagnostic>& diagnostics,
                                        bool safe_only = false);

// Fills the location of every diagnostic that has a span in `query`, after
// taking from the span's end the blanks and comments that follow its last
// token.
void locate(std::string_view query, std::vector<ValidationDiagnostic>& diagnostics);

class Graphwarden {
 public:
  // `dialect` selects the Cypher the queries are read and checked as.
  explicit Graphwarden(schema::Schema schema, parser::Dialect dialect = parser::Dialect::Core);
  // A copy makes its own candidate lists; a move keeps them (the map's
  // entries stay where they are).
  Graphwarden(const Graphwarden& other) : Graphwarden(other.schema_, other.dialect_) {}
  Graphwarden& operator=(const Graphwarden& other) {
    if (this != &other) *this = Graphwarden(other.schema_, other.dialect_);
    return *this;
  }
  Graphwarden(Graphwarden&&) noexcept = default;
  Graphwarden& operator=(Graphwarden&&) noexcept = default;

  const schema::Schema& schema() const { return schema_; }
  parser::Dialect dialect() const { return dialect_; }

  // Never fails: every problem of the query is a diagnostic. Only reads the
  // validator, so any number of threads may call it at once.
  ValidationResult validate(std::string_view query) const;

 private:
  schema::Schema schema_;
  parser::Dialect dialect_ = parser::Dialect::Core;
  // Suggestion candidates, made once per schema.
  std::unique_ptr<const SchemaNames> names_;
};

}  // namespace graphwarden::validator
