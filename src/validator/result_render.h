// The fields of a validation result and of a diagnostic, and their
// renderings: JSON, repr and the one-line message. The Python attributes,
// to_dict and to_json are all read from these tables, so each field is
// named, ordered and rendered in one place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "validator/diagnostics.h"
#include "validator/validator.h"

namespace graphwarden::validator {

// The value of one field: absent (None, JSON null), a truth value, a number,
// a text, a list of texts, or a list of diagnostics. Texts and lists are
// views into the record, valid while it lives.
using FieldValue =
    std::variant<std::monostate, bool, uint32_t, std::string_view, std::span<const std::string>,
                 std::span<const ValidationDiagnostic>>;

// One field of a record type, in attribute order.
template <typename Record>
struct Field {
  const char* name;  // attribute name, dict key and JSON member name
  const char* doc;   // the attribute's docstring, or null
  FieldValue (*get)(const Record&);
  bool exported;     // part of to_dict and to_json
  bool json_null;    // when absent, JSON writes null; otherwise leaves the member out
  const char* repr;  // the label in the repr, or null when the repr leaves it out
};

inline constexpr size_t kResultFieldCount = 7;
inline constexpr size_t kDiagnosticFieldCount = 15;

// ValidationResult: is_valid, errors, syntax_errors, semantic_errors,
// warnings, fixed_query, diagnostics.
extern const std::array<Field<ValidationResult>, kResultFieldCount> kResultFields;
// ValidationDiagnostic: code, code_name, severity, message, the suggestion's
// three texts, short_message, position_line, position_col, the location
// (line, column, start, end) and suggestion_safe; short_message, the
// location and suggestion_safe are not exported.
extern const std::array<Field<ValidationDiagnostic>, kDiagnosticFieldCount> kDiagnosticFields;

// Compact JSON of the exported fields, members in ascending name order;
// absent members are null where the field says so and left out otherwise.
std::string to_json(const ValidationResult& result);
void append_json(std::string& out, const ValidationDiagnostic& diagnostic);

// "ValidationResult(is_valid=true, errors=[...])" and
// "ValidationDiagnostic(code='E201', severity='error', message='...'[,
// suggestion='...'])": truth values as true/false, texts between single
// quotes as they are, lists of texts quoted item by item.
std::string repr(const ValidationResult& result);
std::string repr(const ValidationDiagnostic& diagnostic);

// The message on one line. A syntax error's message is a six-line rendering
// whose last line, after "= ", says what was expected: that part; every
// other message as it is.
std::string_view short_message(const ValidationDiagnostic& diagnostic);

}  // namespace graphwarden::validator
