/*
 * Turns a validation result and its diagnostics into JSON text, repr text and a one-line message.
 * Two constant tables drive this: each row pairs a field's name with a getter that reduces the
 * record to a FieldValue, plus the flags and label that say where the field appears. One generic
 * walker writes JSON in a name order worked out at compile time, another writes the repr in table
 * order. A result's diagnostics go back through append_json, so the same walker serves both record
 * types. Getters hand out views into the record, which must therefore stay alive and unchanged
 * while it is rendered.
 */
#include "validator/result_render.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "util/debug_quote.h"
#include "util/json_escape.h"
#include "util/overloaded.h"

namespace graphwarden::validator {
namespace {

// An empty optional becomes std::monostate, the alternative that stands for absent, so a stored
// false stays distinct from no value at all.
template <typename T>
FieldValue optional_value(const std::optional<T>& value) {
  if (!value) return std::monostate{};
  return *value;
}

// The variant holds text only as a view, so this takes a reference and points into the record's
// own string. Passing a temporary here would leave the view dangling.
FieldValue optional_text(const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  return std::string_view(*text);
}

// The suggestion's text `part`, or absent without a suggestion.
template <std::string Suggestion::*Part>
FieldValue suggestion_text(const ValidationDiagnostic& d) {
  // The emptiness test has to come before the dereference below, which is undefined on an empty
  // optional.
  if (!d.suggestion) return std::monostate{};
  return std::string_view((*d.suggestion).*Part);
}

// The location's number `part`, or absent without a location.
template <uint32_t Location::*Part>
FieldValue location_number(const ValidationDiagnostic& d) {
  if (!d.location) return std::monostate{};
  return (*d.location).*Part;
}

// The list is chosen by a template argument, not a capture, so each instantiation is a plain
// function that fits the pointer in Field::get. An empty list gives an empty span, not an absent
// value, and JSON shows it as [].
template <std::vector<std::string> ValidationResult::*List>
FieldValue text_list(const ValidationResult& r) {
  return std::span<const std::string>(r.*List);
}

using ResultField = Field<ValidationResult>;
using DiagnosticField = Field<ValidationDiagnostic>;

}  // namespace

// Row order is also the repr order, while JSON sorts by name. Each row sets json_null, so a
// missing fixed_query is written as null. Only is_valid and errors carry a repr label. The
// definition is constexpr so that the assertions and the sort below can read the table at compile
// time; the extern declaration in the header gives it external linkage.
constexpr std::array<ResultField, kResultFieldCount> kResultFields = {{
    {"is_valid", nullptr, [](const ValidationResult& r) -> FieldValue { return r.is_valid; }, true,
     true, "is_valid"},
    {"errors", "All errors (syntax + semantic) combined.", text_list<&ValidationResult::errors>,
     true, true, "errors"},
    {"syntax_errors", "Parse/syntax errors only.", text_list<&ValidationResult::syntax_errors>,
     true, true, nullptr},
    {"semantic_errors", "Schema-level semantic errors only.",
     text_list<&ValidationResult::semantic_errors>, true, true, nullptr},
    {"warnings",
     "Advisory warnings (not errors \xe2\x80\x94 query still runs, but may be slow or "
     "incorrect).",
     text_list<&ValidationResult::warnings>, true, true, nullptr},
    {"fixed_query", "Auto-corrected query when all errors are fixable, or None.",
     [](const ValidationResult& r) { return optional_text(r.fixed_query); }, true, true, nullptr},
    {"diagnostics", "Structured diagnostics with error codes, suggestions, and positions.",
     [](const ValidationResult& r) -> FieldValue {
       // A view of the whole list, without copying a diagnostic. The JSON writer expands it
       // element by element.
       return std::span<const ValidationDiagnostic>(r.diagnostics);
     },
     true, true, nullptr},
}};

// No row here sets json_null, so an absent value drops its member from the JSON instead of writing
// null. Keep the row count equal to kDiagnosticFieldCount: extra rows do not compile, and a
// missing one leaves a field with a null name, which the assertion below rejects.
constexpr std::array<DiagnosticField, kDiagnosticFieldCount> kDiagnosticFields = {{
    {"code", "Short error code (e.g. \"E201\").",
     [](const ValidationDiagnostic& d) -> FieldValue { return short_code(d.code); }, true, false,
     "code"},
    {"code_name", "Human-readable code name (e.g. \"UnknownNodeLabel\").",
     [](const ValidationDiagnostic& d) -> FieldValue { return code_name(d.code); }, true, false,
     nullptr},
    {"severity", "\"error\" or \"warning\".",
     [](const ValidationDiagnostic& d) -> FieldValue { return severity_text(d.severity); }, true,
     false, "severity"},
    {"message", "Full human-readable message.",
     [](const ValidationDiagnostic& d) -> FieldValue { return std::string_view(d.message); }, true,
     false, "message"},
    {"suggestion_original", "Original text fragment to replace, or None.",
     suggestion_text<&Suggestion::original>, true, false, nullptr},
    {"suggestion_replacement", "Suggested replacement text, or None.",
     suggestion_text<&Suggestion::replacement>, true, false, "suggestion"},
    {"suggestion_description", "Human-readable description of the suggestion, or None.",
     suggestion_text<&Suggestion::description>, true, false, nullptr},
    {"short_message",
     "The message on one line: what was expected for a syntax error, the message otherwise.",
     [](const ValidationDiagnostic& d) -> FieldValue { return short_message(d); }, false, false,
     nullptr},
    {"position_line", "1-based line number (parse errors only), or None.",
     [](const ValidationDiagnostic& d) -> FieldValue {
       // The position is a pair, line first and column second. Both getters test it, so the two
       // fields are present or absent together.
       if (!d.position) return std::monostate{};
       return d.position->first;
     },
     true, false, nullptr},
    {"position_col", "1-based column number (parse errors only), or None.",
     [](const ValidationDiagnostic& d) -> FieldValue {
       if (!d.position) return std::monostate{};
       return d.position->second;
     },
     true, false, nullptr},
    {"line", "1-based line of the text the diagnostic is about, or None.",
     location_number<&Location::line>, false, false, nullptr},
    {"column", "1-based column (in characters) of the text the diagnostic is about, or None.",
     location_number<&Location::column>, false, false, nullptr},
    {"start", "Offset in the query str where the text the diagnostic is about starts, or None.",
     location_number<&Location::start>, false, false, nullptr},
    {"end",
     "Offset in the query str where the text the diagnostic is about ends, or None: "
     "query[d.start:d.end] is that text.",
     location_number<&Location::end>, false, false, nullptr},
    {"suggestion_safe",
     "True when the suggestion is close and unambiguous enough to apply automatically, False "
     "when a person should look at it first, None without a suggestion.",
     [](const ValidationDiagnostic& d) { return optional_value(d.suggestion_safe); }, false, false,
     nullptr},
}};

namespace {

// Every field has a name of lowercase letters and underscores, which JSON
// writes as it is. (That every field has a getter is checked by the unit
// tests: sanitizer builds cannot compare function addresses at compile time.)
template <typename Record, size_t N>
constexpr bool complete(const std::array<Field<Record>, N>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const Field<Record>& f) {
    // Has to precede the string_view, whose construction from a null pointer is undefined.
    if (f.name == nullptr) return false;
    const std::string_view name(f.name);
    // The empty name needs its own test because all_of is true for an empty range.
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
  });
}
// append_json_object writes names without escaping and relies on this check. A name holding a
// digit, a quote or a capital stops the build here.
static_assert(complete(kResultFields), "every result field has a plain name");
static_assert(complete(kDiagnosticFields), "every diagnostic field has a plain name");

// The fields' indices in ascending name order, the order of JSON members.
template <typename Record, size_t N>
constexpr std::array<size_t, N> name_order(const std::array<Field<Record>, N>& fields) {
  // Starts as 0, 1, 2 and so on, then sorts the indices and leaves the table alone. For the result
  // fields this gives 6, 1, 5, 0, 3, 2, 4: diagnostics, errors, fixed_query, is_valid,
  // semantic_errors, syntax_errors, warnings.
  std::array<size_t, N> order{};
  std::iota(order.begin(), order.end(), size_t{0});
  // The names are wrapped in string_view to compare their characters; comparing the raw pointers
  // would order them by address.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::string_view(fields[a].name) < std::string_view(fields[b].name);
  });
  return order;
}
// Computed by the compiler, so rendering does no sorting. A reordered or extended table gets its
// new order without an edit here.
constexpr auto kResultJsonOrder = name_order(kResultFields);
constexpr auto kDiagnosticJsonOrder = name_order(kDiagnosticFields);

// Appends one value and no separator; the caller writes the member name and the commas around it.
void append_json_value(std::string& out, const FieldValue& value) {
  std::visit(Overloaded{
                 [&](std::monostate) { out += "null"; },
                 [&](bool b) { out += b ? "true" : "false"; },
                 [&](uint32_t n) { out += std::to_string(n); },
                 [&](std::string_view text) { util::append_json_string(out, text); },
                 [&](std::span<const std::string> texts) {
                   out += '[';
                   for (size_t i = 0; i < texts.size(); ++i) {
                     // The comma goes before each item except the first, so an empty list comes
                     // out as [] and no comma trails.
                     if (i) out += ',';
                     util::append_json_string(out, texts[i]);
                   }
                   out += ']';
                 },
                 [&](std::span<const ValidationDiagnostic> diagnostics) {
                   out += '[';
                   for (size_t i = 0; i < diagnostics.size(); ++i) {
                     if (i) out += ',';
                     // Each diagnostic is written as a nested object. The recursion ends there,
                     // since no diagnostic field yields a list of diagnostics.
                     append_json(out, diagnostics[i]);
                   }
                   out += ']';
                 },
             },
             value);
}

// Here `order` must hold valid indices into `fields`. For a diagnostic without suggestion or
// position the members are code, code_name, message and severity, in that order.
template <typename Record, size_t N>
void append_json_object(std::string& out, const Record& record,
                        const std::array<Field<Record>, N>& fields,
                        const std::array<size_t, N>& order) {
  out += '{';
  // Tracks whether a member has been written. The loop position cannot tell, because the leading
  // fields may be skipped.
  bool first = true;
  for (size_t index : order) {
    const Field<Record>& field = fields[index];
    // Tested before the getter runs, so a field kept out of JSON costs nothing to compute.
    if (!field.exported) continue;
    const FieldValue value = field.get(record);
    if (std::holds_alternative<std::monostate>(value) && !field.json_null) continue;
    out += first ? "\"" : ",\"";
    first = false;
    out += field.name;
    out += "\":";
    append_json_value(out, value);
  }
  out += '}';
}

// A field's value in a repr; false for a value the repr leaves out.
bool append_repr_value(std::string& out, const FieldValue& value) {
  // The result tells render_repr whether to keep the label it has already written. A branch that
  // returns false must leave `out` untouched.
  return std::visit(Overloaded{
                        [&](std::monostate) { return false; },
                        [&](bool b) {
                          out += b ? "true" : "false";
                          return true;
                        },
                        [&](uint32_t n) {
                          out += std::to_string(n);
                          return true;
                        },
                        [&](std::string_view text) {
                          out += '\'';
                          out += text;
                          out += '\'';
                          return true;
                        },
                        [&](std::span<const std::string> texts) {
                          util::append_debug_quoted_list(out, texts);
                          return true;
                        },
                        [&](std::span<const ValidationDiagnostic>) { return false; },
                    },
                    value);
}

// Writes the labelled fields in table order and takes back the label of one that turns out to have
// no value.
template <typename Record, size_t N>
std::string render_repr(std::string_view type_name, const Record& record,
                        const std::array<Field<Record>, N>& fields) {
  std::string out(type_name);
  out += '(';
  bool first = true;
  for (const Field<Record>& field : fields) {
    if (!field.repr) continue;
    // Remembered before the separator and label go in, so that both can be cut off again. Without
    // a suggestion, ", suggestion=" is appended and then removed by the resize.
    const size_t before = out.size();
    if (!first) out += ", ";
    out += field.repr;
    out += '=';
    if (!append_repr_value(out, field.get(record))) {
      out.resize(before);
      continue;
    }
    // Cleared only once a value has stayed in the text. Clearing it earlier would put a stray
    // comma after the bracket when the first labelled field is absent.
    first = false;
  }
  out += ')';
  return out;
}

}  // namespace

std::string to_json(const ValidationResult& result) {
  std::string out;
  append_json_object(out, result, kResultFields, kResultJsonOrder);
  return out;
}

// Appends to the caller's buffer, so a list of diagnostics is written into one string without a
// temporary for each.
void append_json(std::string& out, const ValidationDiagnostic& diagnostic) {
  append_json_object(out, diagnostic, kDiagnosticFields, kDiagnosticJsonOrder);
}

std::string repr(const ValidationResult& result) {
  return render_repr("ValidationResult", result, kResultFields);
}

// The label "suggestion" shows the replacement text only; the original fragment and the
// description have no label.
std::string repr(const ValidationDiagnostic& diagnostic) {
  return render_repr("ValidationDiagnostic", diagnostic, kDiagnosticFields);
}

// Returns a view into d.message, so it is valid only while the diagnostic lives and its message is
// unchanged.
std::string_view short_message(const ValidationDiagnostic& d) {
  std::string_view text = d.message;
  // A message with any other code is returned whole, even if it contains line breaks.
  if (d.code != DiagnosticCode::ParseError) return text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Trailing line breaks are gone by now, so this finds the start of the last line that has
  // content. A message of a single line is returned as it is, without the "= " step.
  const size_t newline = text.rfind('\n');
  if (newline == std::string_view::npos) return text;
  std::string_view last = text.substr(newline + 1);
  const size_t first = last.find_first_not_of(' ');
  // A last line made only of spaces has nothing to strip and is returned with its spaces.
  if (first == std::string_view::npos) return last;
  last.remove_prefix(first);
  // The marker goes only when the equals sign is followed by a space. A last line "  = expected
  // RETURN" becomes "expected RETURN", while "=x" stays whole.
  if (last.size() >= 2 && last[0] == '=' && last[1] == ' ') last.remove_prefix(2);
  return last;
}

}  // namespace graphwarden::validator
