// The Python classes Graphwarden, ValidationResult and ValidationDiagnostic.
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/areas.h"
#include "bindings/py_common.h"
#include "bindings/py_schema.h"
#include "util/overloaded.h"
#include "util/thread_pool.h"
#include "validator/packed_result.h"
#include "validator/result_render.h"
#include "validator/validator.h"

namespace graphwarden::bindings {
namespace {

using validator::Field;
using validator::FieldValue;
using validator::Graphwarden;
using validator::PackedResult;
using validator::ValidationDiagnostic;
using validator::ValidationResult;

struct PyGraphwarden {
  PyObject_HEAD
  Graphwarden value;
};
// Most queries have no finding at all, and a batch keeps one result object
// per query: such a result holds no payload, and any other holds its result
// packed in one block. The truth value, read most, is kept in the object
// itself.
struct PyValidationResult {
  PyObject_HEAD
  PackedResult::Ptr value;  // null: valid, nothing found
  bool is_valid;
};
struct PyValidationDiagnostic {
  PyObject_HEAD
  ValidationDiagnostic value;
};

const Graphwarden& validator_of(PyObject* self) {
  return reinterpret_cast<PyGraphwarden*>(self)->value;
}
const PackedResult* packed_of(PyObject* self) {
  return reinterpret_cast<PyValidationResult*>(self)->value.get();
}
// The whole result, for the renderings that read every field.
ValidationResult result_of(PyObject* self) {
  const PackedResult* packed = packed_of(self);
  return packed ? packed->unpack() : ValidationResult{};
}
const ValidationDiagnostic& diagnostic_of(PyObject* self) {
  return reinterpret_cast<PyValidationDiagnostic*>(self)->value;
}

// ---------------------------------------------------------------------------
// Conversions.

// The payload of a result object: null when there is nothing to keep.
PackedResult::Ptr result_payload(const ValidationResult& result) {
  if (result.nothing_found()) return nullptr;
  return PackedResult::pack(result);
}

PyRef new_result(const ModuleState& state, PackedResult::Ptr payload) {
  const bool is_valid = !payload || payload->is_valid();
  PyRef object = new_instance<PyValidationResult>(state.validation_result, std::move(payload));
  if (object) reinterpret_cast<PyValidationResult*>(object.get())->is_valid = is_valid;
  return object;
}

PyRef new_result(const ModuleState& state, const ValidationResult& result) {
  return new_result(state, result_payload(result));
}

PyRef new_diagnostic(const ModuleState& state, ValidationDiagnostic diagnostic) {
  return new_instance<PyValidationDiagnostic>(state.validation_diagnostic, std::move(diagnostic));
}

// The Python object of a field's value; `diagnostics` makes the one of a
// list of diagnostics.
template <typename Diagnostics>
PyRef field_object(const FieldValue& value, Diagnostics&& diagnostics) {
  return std::visit(
      Overloaded{
          [](std::monostate) { return none_ref(); },
          [](bool b) { return make_bool(b); },
          [](uint32_t n) { return PyRef::steal(PyLong_FromUnsignedLong(n)); },
          [](std::string_view text) { return make_str(text); },
          [](std::span<const std::string> texts) { return str_list(texts); },
          [&](std::span<const ValidationDiagnostic> list) { return diagnostics(list); },
      },
      value);
}

// The exported fields of a record as a dict, in table order; diagnostics
// become dicts too.
template <typename Record, size_t N>
PyRef fields_dict(const Record& record, const std::array<Field<Record>, N>& fields) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const Field<Record>& field : fields) {
    if (!field.exported) continue;
    PyRef value = field_object(field.get(record), [](std::span<const ValidationDiagnostic> list) {
      return new_list(list, [](const ValidationDiagnostic& d) {
        return fields_dict(d, validator::kDiagnosticFields);
      });
    });
    if (!value || PyDict_SetItemString(dict.get(), field.name, value.get()) < 0) return nullptr;
  }
  return dict;
}

// One read-only attribute for each field, the field given to `get` as its
// closure.
template <typename Record, size_t N>
std::array<PyGetSetDef, N + 1> field_getset(const std::array<Field<Record>, N>& fields,
                                            getter get) {
  std::array<PyGetSetDef, N + 1> defs{};
  for (size_t i = 0; i < N; ++i) {
    defs[i] = {fields[i].name, get, nullptr, fields[i].doc, const_cast<Field<Record>*>(&fields[i])};
  }
  return defs;
}

// Views of the UTF-8 of a sequence of str. The items are read from a tuple
// of them, kept in `held`: nothing can change a tuple, so each text stays
// alive and unchanged however the sequence is changed meanwhile. False with
// TypeError otherwise.
bool arg_query_list(PyObject* obj, PyRef& held, std::vector<std::string_view>& out) {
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
  // A list's items are copied at once, without running any Python code; any
  // other sequence is iterated.
  held = PyRef::steal(PySequence_Tuple(obj));
  if (!held) {
    prefix_argument_error(kName);
    return false;
  }
  const Py_ssize_t size = PyTuple_GET_SIZE(held.get());
  out.reserve(static_cast<size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    std::string_view text;
    if (!arg_str(PyTuple_GET_ITEM(held.get(), i), kName, text)) return false;
    out.push_back(text);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Graphwarden.

const char* const kNewParams[] = {"schema", "dialect"};
const Signature kNewSig = {"Graphwarden.__new__()", kNewParams, 1, 2, 1};

PyObject* graphwarden_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyRef {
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
  return guarded([&]() -> PyRef {
    std::string_view query;
    if (!bind_str_arg(kValidateSig, args, nargs, kwnames, query)) return nullptr;
    const Graphwarden& gw = validator_of(self);
    const ModuleState& state = type_state(Py_TYPE(self));
    // Suggestions compare unknown names with the schema's: a mid-sized text
    // against a large schema is long work too.
    const size_t names = gw.schema().nodes.size() + gw.schema().relationships.size();
    const bool long_work =
        query.size() >= kReleaseLockAbove || query.size() * names >= kReleaseLockAboveWork;
    if (!long_work) return new_result(state, gw.validate(query));
    // The text belongs to the argument, which the caller holds.
    return new_result(state, without_lock([&] { return gw.validate(query); }));
  });
}

const char* const kBatchParams[] = {"queries"};
const Signature kBatchSig = {"Graphwarden.validate_batch()", kBatchParams, 1, 1};

// A batch is checked in chunks, each sized to take about this long: while
// the workers check one chunk, the calling thread makes the objects of the
// one before it. The signal handlers run between two chunks.
constexpr std::chrono::milliseconds kBatchChunkTime{5};

PyObject* graphwarden_validate_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    PyObject* bound[1];
    if (!bind_args(kBatchSig, args, nargs, kwnames, bound)) return nullptr;
    // The texts stay with their str objects, held here until the end.
    PyRef held;
    std::vector<std::string_view> queries;
    if (!arg_query_list(bound[0], held, queries)) return nullptr;
    const Graphwarden& gw = validator_of(self);
    const ModuleState& state = type_state(Py_TYPE(self));
    // Filled in query order as the chunks end. Until it is full, the
    // collector does not know it: code run meanwhile (a signal handler that
    // walks gc.get_objects()) never sees the null slots not yet reached,
    // which deallocation skips when the filling stops early.
    PyRef made = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(queries.size())));
    if (!made) return nullptr;
    PyObject_GC_UnTrack(made.get());
    Py_ssize_t filled = 0;
    // Three chunks take turns: one checked by the workers, the next queued
    // behind it so that the workers go on to it without waiting for this
    // thread, and the one before, whose results this thread makes into
    // objects meanwhile. Workers touch only owned C++ data.
    struct Chunk {
      size_t begin = 0;
      std::vector<PackedResult::Ptr> results;
      std::function<void(size_t)> check;
    };
    constexpr size_t kChunks = 3;
    std::array<Chunk, kChunks> chunks;
    for (Chunk& chunk : chunks) {
      chunk.check = [&gw, &queries, &chunk](size_t i) {
        chunk.results[i] = result_payload(gw.validate(queries[chunk.begin + i]));
      };
    }
    auto make_objects = [&](Chunk& chunk) {
      for (auto& payload : chunk.results) {
        PyRef object = new_result(state, std::move(payload));
        if (!object) return false;
        PyList_SET_ITEM(made.get(), filled++, object.release());
      }
      chunk.results.clear();
      return true;
    };
    // The job of each chunk. Declared after the chunks: however this call
    // ends, the jobs end first, their calls in progress waited for.
    std::array<std::optional<util::ThreadPool::Job>, kChunks> jobs;
    util::SliceSizer sizer(kBatchChunkTime);
    size_t next_begin = 0;
    // Queues the chunk `k` with the next queries, if any are left.
    auto queue = [&](size_t k) {
      if (next_begin == queries.size()) return;
      Chunk& chunk = chunks[k];
      chunk.begin = next_begin;
      chunk.results.resize(std::min(sizer.next(), queries.size() - next_begin));
      next_begin += chunk.results.size();
      jobs[k].emplace(util::ThreadPool::instance().start(chunk.results.size(), chunk.check));
    };
    auto last_end = std::chrono::steady_clock::now();
    queue(0);
    queue(1);
    for (size_t k = 0;; k = (k + 1) % kChunks) {
      // Chunk k is the oldest in flight. Its end is awaited without the lock,
      // and the chunk after the next one is queued before the lock is taken
      // back: the workers go on while this thread waits for the lock and
      // makes objects. The checking is left to the workers, one per CPU:
      // this thread, taking part too, would take turns with them.
      without_lock([&] {
        if (jobs[k]) {
          jobs[k]->wait_for_workers();
          jobs[k].reset();
          const auto now = std::chrono::steady_clock::now();
          sizer.measured(chunks[k].results.size(), now - last_end);
          last_end = now;
        }
        queue((k + 2) % kChunks);
        return 0;
      });
      if (!make_objects(chunks[k])) return nullptr;
      if (next_begin == queries.size() && !jobs[(k + 1) % kChunks]) break;
      // A signal handler that raises ends the batch with its exception.
      if (PyErr_CheckSignals() < 0) return nullptr;
    }
    PyObject_GC_Track(made.get());
    return made;
  });
}

PyObject* graphwarden_schema(PyObject* self, void*) {
  return guarded([&]() -> PyRef {
    return new_schema_object(type_state(Py_TYPE(self)).schema, validator_of(self).schema());
  });
}

PyObject* graphwarden_repr(PyObject* self) {
  return guarded([&]() -> PyRef {
    const parser::Dialect dialect = validator_of(self).dialect();
    if (dialect == parser::Dialect::Core) return make_str("Graphwarden()");
    std::string out = "Graphwarden(dialect='";
    out += parser::dialect_name(dialect);
    out += "')";
    return make_str(out);
  });
}

PyMethodDef graphwarden_methods[] = {
    {"validate", GW_FASTCALL(graphwarden_validate), kFastCall, "validate($self, query)\n--\n\n"},
    {"validate_batch", GW_FASTCALL(graphwarden_validate_batch), kFastCall,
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
// ValidationResult and ValidationDiagnostic: attributes, to_dict and to_json
// come from the core's field tables.

const char* const kNoParams[] = {nullptr};
const Signature kResultToDictSig = {"ValidationResult.to_dict()", kNoParams, 0, 0};
const Signature kResultToJsonSig = {"ValidationResult.to_json()", kNoParams, 0, 0};
const Signature kDiagnosticToDictSig = {"ValidationDiagnostic.to_dict()", kNoParams, 0, 0};

// The indices [0, n), for new_list.
struct Indices {
  struct Iterator {
    size_t i;
    size_t operator*() const { return i; }
    Iterator& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return i != other.i; }
  };
  size_t n;
  Iterator begin() const { return {0}; }
  Iterator end() const { return {n}; }
  size_t size() const { return n; }
};

// How an attribute of a result is read from the packed result: the lists of
// texts, the fixed query and the diagnostics directly, any other field from
// the whole result.
struct ResultAttribute {
  enum class Kind : uint8_t { TextList, FixedQuery, Diagnostics, Whole };
  const Field<ValidationResult>* field;
  Kind kind;
  PackedResult::List list;
};

ResultAttribute result_attribute(const Field<ValidationResult>& field) {
  using Kind = ResultAttribute::Kind;
  using List = PackedResult::List;
  const std::string_view name = field.name;
  constexpr std::pair<std::string_view, List> kLists[] = {
      {"errors", List::Errors},
      {"syntax_errors", List::SyntaxErrors},
      {"semantic_errors", List::SemanticErrors},
      {"warnings", List::Warnings},
  };
  for (const auto& [list_name, list] : kLists) {
    if (name == list_name) return {&field, Kind::TextList, list};
  }
  if (name == "fixed_query") return {&field, Kind::FixedQuery, List::Errors};
  if (name == "diagnostics") return {&field, Kind::Diagnostics, List::Errors};
  return {&field, Kind::Whole, List::Errors};
}

const auto result_attributes = [] {
  std::array<ResultAttribute, validator::kResultFieldCount> attributes{};
  for (size_t i = 0; i < attributes.size(); ++i) {
    attributes[i] = result_attribute(validator::kResultFields[i]);
  }
  return attributes;
}();

PyObject* result_get(PyObject* self, void* closure) {
  return guarded([&]() -> PyRef {
    const auto& attribute = *static_cast<const ResultAttribute*>(closure);
    const ModuleState& state = type_state(Py_TYPE(self));
    auto diagnostics = [&](std::span<const ValidationDiagnostic> list) {
      return new_list(list,
                      [&](const ValidationDiagnostic& d) { return new_diagnostic(state, d); });
    };
    const PackedResult* packed = packed_of(self);
    using Kind = ResultAttribute::Kind;
    if (!packed || attribute.kind == Kind::Whole) {
      return field_object(attribute.field->get(result_of(self)), diagnostics);
    }
    switch (attribute.kind) {
      case Kind::TextList:
        return new_list(Indices{packed->size(attribute.list)},
                        [&](size_t i) { return make_str(packed->text(attribute.list, i)); });
      case Kind::FixedQuery: {
        const std::optional<std::string_view> fixed = packed->fixed_query();
        return fixed ? make_str(*fixed) : none_ref();
      }
      case Kind::Diagnostics:
        return new_list(Indices{packed->diagnostic_count()},
                        [&](size_t i) { return new_diagnostic(state, packed->diagnostic(i)); });
      case Kind::Whole: break;
    }
    return nullptr;
  });
}

PyObject* result_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    if (!bind_args(kResultToDictSig, args, nargs, kwnames, nullptr)) return nullptr;
    return fields_dict(result_of(self), validator::kResultFields);
  });
}

PyObject* result_to_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    if (!bind_args(kResultToJsonSig, args, nargs, kwnames, nullptr)) return nullptr;
    return make_str(validator::to_json(result_of(self)));
  });
}

PyObject* result_repr(PyObject* self) {
  return guarded([&]() -> PyRef { return make_str(validator::repr(result_of(self))); });
}

bool result_is_valid(PyObject* self) {
  return reinterpret_cast<PyValidationResult*>(self)->is_valid;
}

PyObject* result_get_is_valid(PyObject* self, void*) {
  return PyBool_FromLong(result_is_valid(self));
}

int result_bool(PyObject* self) { return result_is_valid(self) ? 1 : 0; }

Py_ssize_t result_len(PyObject* self) {
  const PackedResult* packed = packed_of(self);
  return packed ? static_cast<Py_ssize_t>(packed->size(PackedResult::List::Errors)) : 0;
}

PyMethodDef result_methods[] = {
    {"to_dict", GW_FASTCALL(result_to_dict), kFastCall,
     "to_dict($self)\n--\n\nReturn the result as a plain Python dict."},
    {"to_json", GW_FASTCALL(result_to_json), kFastCall,
     "to_json($self)\n--\n\nReturn the result as a compact JSON string."},
    {nullptr, nullptr, 0, nullptr},
};

auto result_getset = [] {
  auto defs = field_getset(validator::kResultFields, result_get);
  for (size_t i = 0; i < validator::kResultFieldCount; ++i) {
    PyGetSetDef& def = defs[i];
    def.closure = const_cast<ResultAttribute*>(&result_attributes[i]);
    if (std::string_view(def.name) == "is_valid") def.get = result_get_is_valid;
  }
  return defs;
}();

PyType_Slot result_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<PyValidationResult>)},
    {Py_tp_repr, reinterpret_cast<void*>(result_repr)},
    {Py_tp_methods, result_methods},
    {Py_tp_getset, result_getset.data()},
    {Py_nb_bool, reinterpret_cast<void*>(result_bool)},
    {Py_sq_length, reinterpret_cast<void*>(result_len)},
    {0, nullptr},
};

PyType_Spec result_spec = {
    "_graphwarden.ValidationResult",
    sizeof(PyValidationResult),
    0,
    Py_TPFLAGS_DEFAULT,
    result_slots,
};

PyObject* diagnostic_get(PyObject* self, void* closure) {
  return guarded([&]() -> PyRef {
    const auto& field = *static_cast<const Field<ValidationDiagnostic>*>(closure);
    // A diagnostic holds no list of diagnostics.
    return field_object(field.get(diagnostic_of(self)),
                        [](std::span<const ValidationDiagnostic>) { return none_ref(); });
  });
}

PyObject* diagnostic_to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    if (!bind_args(kDiagnosticToDictSig, args, nargs, kwnames, nullptr)) return nullptr;
    return fields_dict(diagnostic_of(self), validator::kDiagnosticFields);
  });
}

PyObject* diagnostic_repr(PyObject* self) {
  return guarded([&]() -> PyRef { return make_str(validator::repr(diagnostic_of(self))); });
}

PyMethodDef diagnostic_methods[] = {
    {"to_dict", GW_FASTCALL(diagnostic_to_dict), kFastCall, "to_dict($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

auto diagnostic_getset = field_getset(validator::kDiagnosticFields, diagnostic_get);

PyType_Slot diagnostic_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<PyValidationDiagnostic>)},
    {Py_tp_repr, reinterpret_cast<void*>(diagnostic_repr)},
    {Py_tp_methods, diagnostic_methods},
    {Py_tp_getset, diagnostic_getset.data()},
    {0, nullptr},
};

PyType_Spec diagnostic_spec = {
    "_graphwarden.ValidationDiagnostic",
    sizeof(PyValidationDiagnostic),
    0,
    Py_TPFLAGS_DEFAULT,
    diagnostic_slots,
};

}  // namespace

bool add_validator_types(PyObject* module) {
  ModuleState& state = module_state(module);
  return add_type(module, graphwarden_spec, /*constructible=*/true, state.graphwarden) &&
         add_type(module, result_spec, /*constructible=*/false, state.validation_result) &&
         add_type(module, diagnostic_spec, /*constructible=*/false, state.validation_diagnostic);
}

}  // namespace graphwarden::bindings
