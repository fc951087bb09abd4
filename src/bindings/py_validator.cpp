// The Python classes Graphwarden, ValidationResult and ValidationDiagnostic.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/areas.h"
#include "bindings/py_common.h"
#include "bindings/py_schema.h"
#include "util/debug_quote.h"
#include "util/json_escape.h"
#include "util/thread_pool.h"
#include "validator/validator.h"

namespace graphwarden::bindings {
namespace {

using validator::Graphwarden;
using validator::Suggestion;
using validator::ValidationDiagnostic;
using validator::ValidationResult;

struct PyGraphwarden {
  PyObject_HEAD
  Graphwarden value;
};
struct PyValidationResult {
  PyObject_HEAD
  ValidationResult value;
};
struct PyValidationDiagnostic {
  PyObject_HEAD
  ValidationDiagnostic value;
};

PyTypeObject* g_graphwarden_type = nullptr;
PyTypeObject* g_result_type = nullptr;
PyTypeObject* g_diagnostic_type = nullptr;

const Graphwarden& validator_of(PyObject* self) {
  return reinterpret_cast<PyGraphwarden*>(self)->value;
}
const ValidationResult& result_of(PyObject* self) {
  return reinterpret_cast<PyValidationResult*>(self)->value;
}
const ValidationDiagnostic& diagnostic_of(PyObject* self) {
  return reinterpret_cast<PyValidationDiagnostic*>(self)->value;
}

// Releases the interpreter lock for its lifetime. No Python object may be
// touched while it is alive.
class ReleasedInterpreterLock {
 public:
  ReleasedInterpreterLock() : state_(PyEval_SaveThread()) {}
  ~ReleasedInterpreterLock() { PyEval_RestoreThread(state_); }
  ReleasedInterpreterLock(const ReleasedInterpreterLock&) = delete;
  ReleasedInterpreterLock& operator=(const ReleasedInterpreterLock&) = delete;

 private:
  PyThreadState* state_;
};

// ---------------------------------------------------------------------------
// Conversions.

PyRef str_list(const std::vector<std::string>& texts) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return list;
  for (size_t i = 0; i < texts.size(); ++i) {
    PyRef text = make_str(texts[i]);
    if (!text) return PyRef();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text.release());
  }
  return list;
}

PyRef optional_str(const std::optional<std::string>& text) {
  return text ? make_str(*text) : none_ref();
}

PyRef size_ref(uint32_t value) { return PyRef::steal(PyLong_FromUnsignedLong(value)); }

PyRef new_result(ValidationResult result) {
  return PyRef::steal(new_instance<PyValidationResult>(g_result_type, std::move(result)));
}

PyRef new_diagnostic(const ValidationDiagnostic& diagnostic) {
  return PyRef::steal(new_instance<PyValidationDiagnostic>(g_diagnostic_type, diagnostic));
}

bool set_item(PyObject* dict, const char* key, PyRef value) {
  return value && PyDict_SetItemString(dict, key, value.get()) == 0;
}

PyRef diagnostic_dict(const ValidationDiagnostic& d) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return dict;
  const std::optional<Suggestion>& s = d.suggestion;
  PyObject* p = dict.get();
  bool ok = set_item(p, "code", make_str(validator::short_code(d.code))) &&
            set_item(p, "code_name", make_str(validator::code_name(d.code))) &&
            set_item(p, "severity", make_str(validator::severity_text(d.severity))) &&
            set_item(p, "message", make_str(d.message)) &&
            set_item(p, "suggestion_original", s ? make_str(s->original) : none_ref()) &&
            set_item(p, "suggestion_replacement", s ? make_str(s->replacement) : none_ref()) &&
            set_item(p, "suggestion_description", s ? make_str(s->description) : none_ref()) &&
            set_item(p, "position_line",
                     d.position ? size_ref(d.position->first) : none_ref()) &&
            set_item(p, "position_col", d.position ? size_ref(d.position->second) : none_ref());
  return ok ? std::move(dict) : PyRef();
}

void append_json_list(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    util::append_json_string(out, texts[i]);
  }
  out += ']';
}

// Members in ascending name order; absent parts are left out.
void append_json_diagnostic(std::string& out, const ValidationDiagnostic& d) {
  out += "{\"code\":";
  util::append_json_string(out, validator::short_code(d.code));
  out += ",\"code_name\":";
  util::append_json_string(out, validator::code_name(d.code));
  out += ",\"message\":";
  util::append_json_string(out, d.message);
  if (d.position) {
    out += ",\"position_col\":";
    out += std::to_string(d.position->second);
    out += ",\"position_line\":";
    out += std::to_string(d.position->first);
  }
  out += ",\"severity\":";
  util::append_json_string(out, validator::severity_text(d.severity));
  if (d.suggestion) {
    out += ",\"suggestion_description\":";
    util::append_json_string(out, d.suggestion->description);
    out += ",\"suggestion_original\":";
    util::append_json_string(out, d.suggestion->original);
    out += ",\"suggestion_replacement\":";
    util::append_json_string(out, d.suggestion->replacement);
  }
  out += '}';
}

std::string result_json(const ValidationResult& r) {
  std::string out = "{\"diagnostics\":[";
  for (size_t i = 0; i < r.diagnostics.size(); ++i) {
    if (i) out += ',';
    append_json_diagnostic(out, r.diagnostics[i]);
  }
  out += "],\"errors\":";
  append_json_list(out, r.errors);
  out += ",\"fixed_query\":";
  if (r.fixed_query) {
    util::append_json_string(out, *r.fixed_query);
  } else {
    out += "null";
  }
  out += ",\"is_valid\":";
  out += r.is_valid ? "true" : "false";
  out += ",\"semantic_errors\":";
  append_json_list(out, r.semantic_errors);
  out += ",\"syntax_errors\":";
  append_json_list(out, r.syntax_errors);
  out += ",\"warnings\":";
  append_json_list(out, r.warnings);
  out += '}';
  return out;
}

// Copies a sequence of str into owned texts; false with TypeError otherwise.
bool arg_query_list(PyObject* obj, std::vector<std::string>& out) {
  constexpr const char* kName = "queries";
  if (PyUnicode_Check(obj)) {
    // A str is a sequence too, but never a sequence of queries.
    PyErr_SetString(PyExc_TypeError, "Can't extract `str` to a list of queries");
    prefix_argument_error(kName);
    return false;
  }
  if (!PySequence_Check(obj)) {
    set_cast_error(obj, "Sequence");
    prefix_argument_error(kName);
    return false;
  }
  PyRef fast = PyRef::steal(PySequence_Fast(obj, "expected a sequence"));
  if (!fast) {
    prefix_argument_error(kName);
    return false;
  }
  Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
  PyObject** items = PySequence_Fast_ITEMS(fast.get());
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    std::string_view text;
    if (!arg_str(items[i], kName, text)) return false;
    out.emplace_back(text);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Graphwarden.

const char* const kNewParams[] = {"schema", "dialect"};
const Signature kNewSig = {"Graphwarden.__new__()", kNewParams, 1, 2, 1};

PyObject* graphwarden_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[2];
    if (!bind_args(kNewSig, args, kwargs, bound)) return nullptr;
    const schema::Schema* schema = nullptr;
    if (!arg_schema(bound[0], "schema", schema)) return nullptr;
    parser::Dialect dialect;
    if (!arg_dialect(bound[1], dialect)) return nullptr;
    return new_instance<PyGraphwarden>(type, *schema, dialect);
  });
}

const char* const kValidateParams[] = {"query"};
const Signature kValidateSig = {"Graphwarden.validate()", kValidateParams, 1, 1};

PyObject* graphwarden_validate(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[1];
    if (!bind_args(kValidateSig, args, nargs, kwnames, bound)) return nullptr;
    std::string_view query;
    if (!arg_str(bound[0], "query", query)) return nullptr;
    return new_result(validator_of(self).validate(query)).release();
  });
}

const char* const kBatchParams[] = {"queries"};
const Signature kBatchSig = {"Graphwarden.validate_batch()", kBatchParams, 1, 1};

PyObject* graphwarden_validate_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[1];
    if (!bind_args(kBatchSig, args, nargs, kwnames, bound)) return nullptr;
    std::vector<std::string> queries;
    if (!arg_query_list(bound[0], queries)) return nullptr;
    const Graphwarden& gw = validator_of(self);
    std::vector<ValidationResult> results;
    {
      // From here until the results are complete, only owned C++ data.
      ReleasedInterpreterLock unlocked;
      results = util::parallel_map(queries, [&gw](const std::string& q) { return gw.validate(q); });
    }
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(results.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < results.size(); ++i) {
      PyRef result = new_result(std::move(results[i]));
      if (!result) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), result.release());
    }
    return list.release();
  });
}

PyObject* graphwarden_schema(PyObject* self, void*) {
  return guarded([&]() -> PyObject* { return new_schema_object(validator_of(self).schema()); });
}

PyObject* graphwarden_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    const parser::Dialect dialect = validator_of(self).dialect();
    if (dialect == parser::Dialect::Core) return make_str("Graphwarden()").release();
    std::string out = "Graphwarden(dialect='";
    out += parser::dialect_name(dialect);
    out += "')";
    return make_str(out).release();
  });
}

PyMethodDef graphwarden_methods[] = {
    {"validate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(graphwarden_validate)),
     METH_FASTCALL | METH_KEYWORDS, "validate($self, query)\n--\n\n"},
    {"validate_batch",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(graphwarden_validate_batch)),
     METH_FASTCALL | METH_KEYWORDS,
     "validate_batch($self, queries)\n--\n\n"
     "Validate multiple queries at once and return one ``ValidationResult`` per query.\n\n"
     "The queries are validated in parallel on a pool of worker threads, and the Python\n"
     "interpreter lock is released for the duration of the batch, so other Python threads\n"
     "(for example an asyncio event loop) are not blocked."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef graphwarden_getset[] = {
    {"schema", graphwarden_schema, nullptr, "The schema this validator was constructed with.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot graphwarden_slots[] = {
    {Py_tp_doc, const_cast<char*>("Graphwarden(schema)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(graphwarden_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<PyGraphwarden>)},
    {Py_tp_repr, reinterpret_cast<void*>(graphwarden_repr)},
    {Py_tp_methods, graphwarden_methods},
    {Py_tp_getset, graphwarden_getset},
    {0, nullptr},
};

PyType_Spec graphwarden_spec = {
    "_graphwarden.Graphwarden", sizeof(PyGraphwarden), 0, Py_TPFLAGS_DEFAULT, graphwarden_slots,
};

// ---------------------------------------------------------------------------
// ValidationResult.

template <std::vector<std::string> ValidationResult::*Field>
PyObject* result_list(PyObject* self, void*) {
  return guarded([&]() -> PyObject* { return str_list(result_of(self).*Field).release(); });
}

PyObject* result_is_valid(PyObject* self, void*) {
  return make_bool(result_of(self).is_valid).release();
}

PyObject* result_fixed_query(PyObject* self, void*) {
  return guarded([&]() -> PyObject* { return optional_str(result_of(self).fixed_query).release(); });
}

PyObject* result_diagnostics(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const auto& diagnostics = result_of(self).diagnostics;
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(diagnostics.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < diagnostics.size(); ++i) {
      PyRef item = new_diagnostic(diagnostics[i]);
      if (!item) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list.release();
  });
}

const char* const kNoParams[] = {nullptr};
const Signature kResultToDictSig = {"ValidationResult.to_dict()", kNoParams, 0, 0};
const Signature kResultToJsonSig = {"ValidationResult.to_json()", kNoParams, 0, 0};
const Signature kDiagnosticToDictSig = {"ValidationDiagnostic.to_dict()", kNoParams, 0, 0};

PyObject* result_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* unused[1];
    if (!bind_args(kResultToDictSig, args, nargs, kwnames, unused)) return nullptr;
    const ValidationResult& r = result_of(self);
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return nullptr;
    PyRef diagnostics = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(r.diagnostics.size())));
    if (!diagnostics) return nullptr;
    for (size_t i = 0; i < r.diagnostics.size(); ++i) {
      PyRef item = diagnostic_dict(r.diagnostics[i]);
      if (!item) return nullptr;
      PyList_SET_ITEM(diagnostics.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    PyObject* p = dict.get();
    bool ok = set_item(p, "is_valid", make_bool(r.is_valid)) &&
              set_item(p, "errors", str_list(r.errors)) &&
              set_item(p, "syntax_errors", str_list(r.syntax_errors)) &&
              set_item(p, "semantic_errors", str_list(r.semantic_errors)) &&
              set_item(p, "warnings", str_list(r.warnings)) &&
              set_item(p, "fixed_query", optional_str(r.fixed_query)) &&
              set_item(p, "diagnostics", std::move(diagnostics));
    return ok ? dict.release() : nullptr;
  });
}

PyObject* result_to_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* unused[1];
    if (!bind_args(kResultToJsonSig, args, nargs, kwnames, unused)) return nullptr;
    return make_str(result_json(result_of(self))).release();
  });
}

PyObject* result_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    const ValidationResult& r = result_of(self);
    std::string out = "ValidationResult(is_valid=";
    out += r.is_valid ? "true" : "false";
    out += ", errors=[";
    for (size_t i = 0; i < r.errors.size(); ++i) {
      if (i) out += ", ";
      util::append_debug_quoted(out, r.errors[i]);
    }
    out += "])";
    return make_str(out).release();
  });
}

int result_bool(PyObject* self) { return result_of(self).is_valid ? 1 : 0; }

Py_ssize_t result_len(PyObject* self) {
  return static_cast<Py_ssize_t>(result_of(self).errors.size());
}

PyMethodDef result_methods[] = {
    {"to_dict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(result_to_dict)),
     METH_FASTCALL | METH_KEYWORDS,
     "to_dict($self)\n--\n\nReturn the result as a plain Python dict."},
    {"to_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(result_to_json)),
     METH_FASTCALL | METH_KEYWORDS,
     "to_json($self)\n--\n\nReturn the result as a compact JSON string."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef result_getset[] = {
    {"is_valid", result_is_valid, nullptr, nullptr, nullptr},
    {"errors", result_list<&ValidationResult::errors>, nullptr,
     "All errors (syntax + semantic) combined.", nullptr},
    {"syntax_errors", result_list<&ValidationResult::syntax_errors>, nullptr,
     "Parse/syntax errors only.", nullptr},
    {"semantic_errors", result_list<&ValidationResult::semantic_errors>, nullptr,
     "Schema-level semantic errors only.", nullptr},
    {"warnings", result_list<&ValidationResult::warnings>, nullptr,
     "Advisory warnings (not errors \xe2\x80\x94 query still runs, but may be slow or "
     "incorrect).",
     nullptr},
    {"fixed_query", result_fixed_query, nullptr,
     "Auto-corrected query when all errors are fixable, or None.", nullptr},
    {"diagnostics", result_diagnostics, nullptr,
     "Structured diagnostics with error codes, suggestions, and positions.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot result_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<PyValidationResult>)},
    {Py_tp_repr, reinterpret_cast<void*>(result_repr)},
    {Py_tp_methods, result_methods},
    {Py_tp_getset, result_getset},
    {Py_nb_bool, reinterpret_cast<void*>(result_bool)},
    {Py_sq_length, reinterpret_cast<void*>(result_len)},
    {0, nullptr},
};

PyType_Spec result_spec = {
    "_graphwarden.ValidationResult", sizeof(PyValidationResult), 0, Py_TPFLAGS_DEFAULT,
    result_slots,
};

// ---------------------------------------------------------------------------
// ValidationDiagnostic.

enum class DiagnosticField {
  Code, CodeName, Severity, Message, SuggestionOriginal, SuggestionReplacement,
  SuggestionDescription, PositionLine, PositionCol, ShortMessage, Line, Column, Start, End,
  SuggestionSafe,
};

// A syntax error's message is a six-line rendering whose last line, after
// "= ", says what was expected; every other message is already one line.
std::string_view short_message(const ValidationDiagnostic& d) {
  std::string_view text = d.message;
  if (d.code != validator::DiagnosticCode::ParseError) return text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const size_t newline = text.rfind('\n');
  if (newline == std::string_view::npos) return text;
  std::string_view last = text.substr(newline + 1);
  const size_t first = last.find_first_not_of(' ');
  if (first == std::string_view::npos) return last;
  last.remove_prefix(first);
  if (last.size() >= 2 && last[0] == '=' && last[1] == ' ') last.remove_prefix(2);
  return last;
}

template <DiagnosticField F>
PyObject* diagnostic_get(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const ValidationDiagnostic& d = diagnostic_of(self);
    const std::optional<Suggestion>& s = d.suggestion;
    switch (F) {
      case DiagnosticField::Code: return make_str(validator::short_code(d.code)).release();
      case DiagnosticField::CodeName: return make_str(validator::code_name(d.code)).release();
      case DiagnosticField::Severity:
        return make_str(validator::severity_text(d.severity)).release();
      case DiagnosticField::Message: return make_str(d.message).release();
      case DiagnosticField::SuggestionOriginal:
        return (s ? make_str(s->original) : none_ref()).release();
      case DiagnosticField::SuggestionReplacement:
        return (s ? make_str(s->replacement) : none_ref()).release();
      case DiagnosticField::SuggestionDescription:
        return (s ? make_str(s->description) : none_ref()).release();
      case DiagnosticField::PositionLine:
        return (d.position ? size_ref(d.position->first) : none_ref()).release();
      case DiagnosticField::PositionCol:
        return (d.position ? size_ref(d.position->second) : none_ref()).release();
      case DiagnosticField::ShortMessage: return make_str(short_message(d)).release();
      case DiagnosticField::Line:
        return (d.location ? size_ref(d.location->line) : none_ref()).release();
      case DiagnosticField::Column:
        return (d.location ? size_ref(d.location->column) : none_ref()).release();
      case DiagnosticField::Start:
        return (d.location ? size_ref(d.location->start) : none_ref()).release();
      case DiagnosticField::End:
        return (d.location ? size_ref(d.location->end) : none_ref()).release();
      case DiagnosticField::SuggestionSafe:
        return (d.suggestion_safe ? make_bool(*d.suggestion_safe) : none_ref()).release();
    }
    return none_ref().release();
  });
}

PyObject* diagnostic_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* unused[1];
    if (!bind_args(kDiagnosticToDictSig, args, nargs, kwnames, unused)) return nullptr;
    return diagnostic_dict(diagnostic_of(self)).release();
  });
}

PyObject* diagnostic_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    const ValidationDiagnostic& d = diagnostic_of(self);
    std::string out = "ValidationDiagnostic(code='";
    out += validator::short_code(d.code);
    out += "', severity='";
    out += validator::severity_text(d.severity);
    out += "', message='";
    out += d.message;
    out += '\'';
    if (d.suggestion) {
      out += ", suggestion='";
      out += d.suggestion->replacement;
      out += '\'';
    }
    out += ')';
    return make_str(out).release();
  });
}

PyMethodDef diagnostic_methods[] = {
    {"to_dict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(diagnostic_to_dict)),
     METH_FASTCALL | METH_KEYWORDS, "to_dict($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef diagnostic_getset[] = {
    {"code", diagnostic_get<DiagnosticField::Code>, nullptr, "Short error code (e.g. \"E201\").",
     nullptr},
    {"code_name", diagnostic_get<DiagnosticField::CodeName>, nullptr,
     "Human-readable code name (e.g. \"UnknownNodeLabel\").", nullptr},
    {"severity", diagnostic_get<DiagnosticField::Severity>, nullptr, "\"error\" or \"warning\".",
     nullptr},
    {"message", diagnostic_get<DiagnosticField::Message>, nullptr, "Full human-readable message.",
     nullptr},
    {"suggestion_original", diagnostic_get<DiagnosticField::SuggestionOriginal>, nullptr,
     "Original text fragment to replace, or None.", nullptr},
    {"suggestion_replacement", diagnostic_get<DiagnosticField::SuggestionReplacement>, nullptr,
     "Suggested replacement text, or None.", nullptr},
    {"suggestion_description", diagnostic_get<DiagnosticField::SuggestionDescription>, nullptr,
     "Human-readable description of the suggestion, or None.", nullptr},
    {"short_message", diagnostic_get<DiagnosticField::ShortMessage>, nullptr,
     "The message on one line: what was expected for a syntax error, the message otherwise.",
     nullptr},
    {"position_line", diagnostic_get<DiagnosticField::PositionLine>, nullptr,
     "1-based line number (parse errors only), or None.", nullptr},
    {"position_col", diagnostic_get<DiagnosticField::PositionCol>, nullptr,
     "1-based column number (parse errors only), or None.", nullptr},
    {"line", diagnostic_get<DiagnosticField::Line>, nullptr,
     "1-based line of the text the diagnostic is about, or None.", nullptr},
    {"column", diagnostic_get<DiagnosticField::Column>, nullptr,
     "1-based column (in characters) of the text the diagnostic is about, or None.", nullptr},
    {"start", diagnostic_get<DiagnosticField::Start>, nullptr,
     "Offset in the query str where the text the diagnostic is about starts, or None.",
     nullptr},
    {"end", diagnostic_get<DiagnosticField::End>, nullptr,
     "Offset in the query str where the text the diagnostic is about ends, or None: "
     "query[d.start:d.end] is that text.",
     nullptr},
    {"suggestion_safe", diagnostic_get<DiagnosticField::SuggestionSafe>, nullptr,
     "True when the suggestion is close and unambiguous enough to apply automatically, False "
     "when a person should look at it first, None without a suggestion.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot diagnostic_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<PyValidationDiagnostic>)},
    {Py_tp_repr, reinterpret_cast<void*>(diagnostic_repr)},
    {Py_tp_methods, diagnostic_methods},
    {Py_tp_getset, diagnostic_getset},
    {0, nullptr},
};

PyType_Spec diagnostic_spec = {
    "_graphwarden.ValidationDiagnostic", sizeof(PyValidationDiagnostic), 0, Py_TPFLAGS_DEFAULT,
    diagnostic_slots,
};

}  // namespace

bool add_validator_types(PyObject* module) {
  // Types are made once per process; later imports reuse them.
  g_graphwarden_type = create_type(&graphwarden_spec, /*constructible=*/true);
  if (!g_graphwarden_type || !add_type(module, g_graphwarden_type)) return false;
  g_result_type = create_type(&result_spec, /*constructible=*/false);
  if (!g_result_type || !add_type(module, g_result_type)) return false;
  g_diagnostic_type = create_type(&diagnostic_spec, /*constructible=*/false);
  return g_diagnostic_type && add_type(module, g_diagnostic_type);
}

}  // namespace graphwarden::bindings
