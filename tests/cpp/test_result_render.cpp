// The renderings of validation results and of query information: exact
// JSON and repr texts of small hand-made records, the one-line message, and
// the JSON syntax check the fuzz target relies on.
#include <doctest/doctest.h>

#include <string>
#include <string_view>

#include "../../fuzz/json_syntax.h"
#include "parser/query_info_repr.h"
#include "validator/result_render.h"

namespace {

using namespace graphwarden;
using validator::DiagnosticCode;
using validator::Severity;
using validator::ValidationDiagnostic;
using validator::ValidationResult;

// Laid out as a position, the source line, a caret and a last line starting with "  = ". The short
// message is taken from that last line, and the line breaks exercise JSON escaping.
const std::string kSyntaxMessage =
    " --> 1:17\n  |\n1 | MATCH (n:Person RETURN n\n  |                 ^---\n  |\n"
    "  = expected properties";

// The quotes in the suggestion's description have to come out escaped in JSON. The position is
// left empty, so its two members must be missing there.
ValidationDiagnostic unknown_label() {
  ValidationDiagnostic d{
      DiagnosticCode::UnknownNodeLabel, Severity::Error, "Unknown node label: :Persn",
      validator::Suggestion{":Persn", ":Person", "Replace \"it\""}, std::nullopt};
  d.location = validator::Location{1, 9, 8, 14};  // not exported
  d.suggestion_safe = true;                       // not exported
  return d;
}

ValidationDiagnostic syntax_error() {
  return {DiagnosticCode::ParseError, Severity::Error, kSyntaxMessage, std::nullopt,
          std::pair<uint32_t, uint32_t>{1, 17}};
}

// The message holds a real tab character, which JSON escapes and the diagnostic's repr leaves as
// it is.
ValidationDiagnostic cartesian_warning() {
  return {DiagnosticCode::CartesianProduct, Severity::Warning, "tab\there", std::nullopt,
          std::nullopt};
}

}  // namespace

// The tables drive the export of fields, so an entry without a getter has to fail here, under its
// own name.
TEST_CASE("field tables: every field reads its value through a getter") {
  for (const auto& f : validator::kResultFields) {
    CAPTURE(f.name);
    CHECK(static_cast<bool>(f.get));
  }
  for (const auto& f : validator::kDiagnosticFields) {
    CAPTURE(f.name);
    CHECK(static_cast<bool>(f.get));
  }
}

TEST_CASE("result JSON: members in name order, absent diagnostic parts left out, null kept") {
  ValidationResult r;
  r.is_valid = false;
  r.errors = {"Unknown node label: :Persn"};
  r.semantic_errors = r.errors;
  r.warnings = {"tab\there"};
  r.diagnostics = {unknown_label(), cartesian_warning()};
  // The whole text is compared, which pins the order of members as well as their values. The
  // second diagnostic has no suggestion members at all, whereas the result's missing fixed_query
  // is written as null.
  CHECK(validator::to_json(r) ==
        "{\"diagnostics\":[{\"code\":\"E201\",\"code_name\":\"UnknownNodeLabel\","
        "\"message\":\"Unknown node label: :Persn\",\"severity\":\"error\","
        "\"suggestion_description\":\"Replace \\\"it\\\"\",\"suggestion_original\":\":Persn\","
        "\"suggestion_replacement\":\":Person\"},"
        "{\"code\":\"W101\",\"code_name\":\"CartesianProduct\",\"message\":\"tab\\there\","
        "\"severity\":\"warning\"}],"
        "\"errors\":[\"Unknown node label: :Persn\"],\"fixed_query\":null,\"is_valid\":false,"
        "\"semantic_errors\":[\"Unknown node label: :Persn\"],\"syntax_errors\":[],"
        "\"warnings\":[\"tab\\there\"]}");

  ValidationResult syntax;
  syntax.is_valid = false;
  syntax.errors = syntax.syntax_errors = {kSyntaxMessage};
  syntax.diagnostics = {syntax_error()};
  syntax.fixed_query = "MATCH (n) RETURN n";
  // Here fragments are enough: the message with its line breaks escaped, the position and a fixed
  // query that is present.
  const std::string json = validator::to_json(syntax);
  CHECK(json.find("\"code_name\":\"ParseError\",\"message\":\" --> 1:17\\n  |\\n1 | MATCH") !=
        std::string::npos);
  // Name order puts the column before the line, so the pair {1, 17} appears as 17 and then 1.
  CHECK(json.find("\"position_col\":17,\"position_line\":1,\"severity\":\"error\"}") !=
        std::string::npos);
  CHECK(json.find("\"fixed_query\":\"MATCH (n) RETURN n\"") != std::string::npos);
  CHECK(fuzz::is_json(json));
  // A result with nothing in it still writes all its members, with empty lists and a null fixed
  // query.
  CHECK(validator::to_json(ValidationResult{}) ==
        "{\"diagnostics\":[],\"errors\":[],\"fixed_query\":null,\"is_valid\":true,"
        "\"semantic_errors\":[],\"syntax_errors\":[],\"warnings\":[]}");
}

TEST_CASE("reprs: texts quoted as they are in a diagnostic, list items escaped") {
  ValidationResult r;
  r.is_valid = false;
  r.errors = {"a \"quoted\"\nline", "b"};
  // The repr of a result shows just the validity and the errors; quotes and line breaks inside an
  // item are escaped.
  CHECK(validator::repr(r) ==
        "ValidationResult(is_valid=false, errors=[\"a \\\"quoted\\\"\\nline\", \"b\"])");
  CHECK(validator::repr(ValidationResult{}) == "ValidationResult(is_valid=true, errors=[])");
  // Of the suggestion only the replacement is shown, and the description and original text are
  // left out.
  CHECK(validator::repr(unknown_label()) ==
        "ValidationDiagnostic(code='E201', severity='error', message='Unknown node label: "
        ":Persn', suggestion=':Person')");
  // The tab stays raw between the single quotes, and without a suggestion that part is missing.
  CHECK(validator::repr(cartesian_warning()) ==
        "ValidationDiagnostic(code='W101', severity='warning', message='tab\there')");

  parser::QueryInfo info;
  info.is_valid = true;
  info.labels = {"Movie", "Per\tson"};
  info.properties = {"name"};
  // Labels are list items, so their tab is escaped, unlike the one in the diagnostic's message
  // above. Empty lists are still printed.
  CHECK(parser::repr(info) ==
        "QueryInfo(is_valid=true, labels=[\"Movie\", \"Per\\tson\"], rel_types=[], "
        "properties=[\"name\"], errors=[])");
}

TEST_CASE("short message: what a syntax error expected; other messages as they are") {
  struct Case {
    DiagnosticCode code;
    std::string message;
    std::string_view expected;
  };
  // For a parse error the last line counts, once trailing line breaks are dropped and the leading
  // spaces and "= " are removed. So "first\n  = " gives an empty text, and "first\n  no marker"
  // loses only its spaces. A message of one line comes back whole, and so does one with another
  // code, even if it has the marker.
  const Case cases[] = {
      {DiagnosticCode::ParseError, kSyntaxMessage, "expected properties"},
      {DiagnosticCode::ParseError, kSyntaxMessage + "\r\n\n", "expected properties"},
      {DiagnosticCode::ParseError, "one line only", "one line only"},
      {DiagnosticCode::ParseError, "first\n  = ", ""},
      {DiagnosticCode::ParseError, "first\n  no marker", "no marker"},
      {DiagnosticCode::UnknownNodeLabel, "two\n  = lines", "two\n  = lines"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.message);
    ValidationDiagnostic d{c.code, Severity::Error, c.message, std::nullopt, std::nullopt};
    CHECK(validator::short_message(d) == c.expected);
  }
}

TEST_CASE("JSON syntax check refuses what a strict reader refuses") {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // The accepted texts cover number forms, escapes, nesting, outer spaces and raw UTF-8. Each
  // refused text breaks one rule, such as a trailing comma, a leading zero, an unquoted key or a
  // second value after the first.
  const Case cases[] = {
      {"{}", true},
      {" [1, -0.5e+3, 0, true, false, null, \"a\\u00e9\\n\\/\"] ", true},
      {"{\"a\":{\"b\":[[]]},\"c\":\"\xC3\xA9\"}", true},
      {"", false},
      {"{", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"{a:1}", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[+1]", false},
      {"[1e]", false},
      {"[\"tab\there\"]", false},  // raw control character
      {"[\"\\x41\"]", false},      // no such escape
      {"[\"\\u12G4\"]", false},
      {"[\"\xC3\"]", false},  // cut UTF-8 sequence
      {"[\"open]", false},
      {"[tru]", false},
      {"{} {}", false},
      {"{\"a\" 1}", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(fuzz::is_json(c.text) == c.ok);
  }
  // Nesting of exactly kMaxDepth arrays has to be accepted, and two levels more refused although
  // the brackets balance. The depth just one above the limit is not pinned by this test.
  CHECK(fuzz::is_json(std::string(fuzz::JsonSyntax::kMaxDepth, '[') +
                      std::string(fuzz::JsonSyntax::kMaxDepth, ']')));
  CHECK_FALSE(fuzz::is_json(std::string(fuzz::JsonSyntax::kMaxDepth + 2, '[') +
                            std::string(fuzz::JsonSyntax::kMaxDepth + 2, ']')));
}
