// The Python class CypherGenerator: random schema-conforming queries from a
// Schema and an optional seed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/areas.h"
#include "bindings/py_common.h"
#include "bindings/py_schema.h"
#include "generator/mod.h"

namespace graphwarden::bindings {
namespace {

using generator::CypherGenerator;

struct PyCypherGenerator {
  PyObject_HEAD
  CypherGenerator value;
};

CypherGenerator& generator_of(PyObject* self) {
  return reinterpret_cast<PyCypherGenerator*>(self)->value;
}

// Integer arguments go through the interpreter's own index conversion, so
// a non-integer gives "argument '{name}': '{type}' object cannot be
// interpreted as an integer" and objects with __index__ are accepted.
PyRef index_of(PyObject* obj, const char* name) {
  PyRef index = PyRef::steal(PyNumber_Index(obj));
  if (!index) prefix_argument_error(name);
  return index;
}

// None or omitted gives no seed; negative values and values of 2^64 or more
// raise the interpreter's OverflowError unchanged.
bool arg_seed(PyObject* obj, std::optional<uint64_t>& out) {
  out.reset();
  if (obj == nullptr || obj == Py_None) return true;
  PyRef index = index_of(obj, "seed");
  if (!index) return false;
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = static_cast<uint64_t>(v);
  return true;
}

bool arg_count(PyObject* obj, size_t& out) {
  PyRef index = index_of(obj, "n");
  if (!index) return false;
  out = PyLong_AsSize_t(index.get());
  return !(out == static_cast<size_t>(-1) && PyErr_Occurred());
}

const char* const kNewParams[] = {"schema", "seed"};
const Signature kNewSig = {"CypherGenerator.__new__()", kNewParams, 1, 2};

PyObject* generator_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyRef {
    PyObject* bound[2];
    if (!bind_args(kNewSig, args, kwargs, bound)) return nullptr;
    const schema::Schema* schema = nullptr;
    if (!arg_schema(bound[0], "schema", schema)) return nullptr;
    std::optional<uint64_t> seed;
    if (!arg_seed(bound[1], seed)) return nullptr;
    auto made = CypherGenerator::create(*schema, seed);
    if (!made) {
      // The only failure is the operating system's random source; it is
      // raised with its own text ("from_os_rng failed: ..."), not as a
      // query error.
      PyErr_SetString(PyExc_OSError, made.error().message().c_str());
      return nullptr;
    }
    return new_instance<PyCypherGenerator>(type, std::move(made).value());
  });
}

const char* const kGenerateParams[] = {"query_type"};
const Signature kGenerateSig = {"CypherGenerator.generate()", kGenerateParams, 1, 1};

PyObject* generator_generate(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    std::string_view query_type;
    if (!bind_str_arg(kGenerateSig, args, nargs, kwnames, query_type)) return nullptr;
    Result<std::string> text = generator_of(self).generate(query_type);
    if (!text) return raise_cypher_error(text.error());
    return make_str(*text);
  });
}

const char* const kBatchParams[] = {"query_type", "n"};
const Signature kBatchSig = {"CypherGenerator.generate_batch()", kBatchParams, 2, 2};

// How many queries a batch makes between checks for a pending signal, so a
// large batch can be interrupted.
constexpr size_t kQueriesBetweenSignalChecks = 4096;

PyObject* generator_generate_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    PyObject* bound[2];
    if (!bind_args(kBatchSig, args, nargs, kwnames, bound)) return nullptr;
    std::string_view query_type;
    if (!arg_str(bound[0], "query_type", query_type)) return nullptr;
    size_t n = 0;
    if (!arg_count(bound[1], n)) return nullptr;
    if (n == 0) return PyRef::steal(PyList_New(0));  // the type is not checked

    CypherGenerator& gen = generator_of(self);
    std::optional<generator::QueryType> type = generator::query_type_from_name(query_type);
    // An unknown type fails on the first call, before any draw.
    if (!type) return raise_cypher_error(gen.generate(query_type).error());
    // No list can hold more than PY_SSIZE_T_MAX items; PyList_New raises
    // MemoryError itself for sizes it cannot allocate.
    if (n > static_cast<size_t>(PY_SSIZE_T_MAX)) {
      PyErr_NoMemory();
      return nullptr;
    }
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) return nullptr;
    for (size_t i = 0; i < n; ++i) {
      if (i % kQueriesBetweenSignalChecks == kQueriesBetweenSignalChecks - 1 &&
          PyErr_CheckSignals() < 0) {
        return nullptr;
      }
      PyRef text = make_str(gen.generate(*type));
      if (!text) return nullptr;  // the unfinished list is dropped
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text.release());
    }
    return list;
  });
}

const char* const kNoParams[] = {nullptr};
const Signature kSupportedSig = {"CypherGenerator.supported_types()", kNoParams, 0, 0};

PyObject* generator_supported_types(PyObject* /*unused*/, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    if (!bind_args(kSupportedSig, args, nargs, kwnames, nullptr)) return nullptr;
    return str_list(generator::kQueryTypeNames);
  });
}

PyObject* generator_repr(PyObject* /*self*/) {
  return guarded([]() -> PyRef { return make_str("CypherGenerator()"); });
}

PyMethodDef generator_methods[] = {
    {"generate", GW_FASTCALL(generator_generate), kFastCall, "generate($self, query_type)\n--\n\n"},
    {"generate_batch", GW_FASTCALL(generator_generate_batch), kFastCall,
     "generate_batch($self, query_type, n)\n--\n\n"
     "Generate n queries of the given type in one call.\n\n"
     "Equivalent to calling generate() n times, without the per-call overhead.\n\n"
     "Args:\n"
     "    query_type: One of the types returned by supported_types().\n"
     "    n: Number of queries to generate.\n\n"
     "Returns:\n"
     "    list[str]\n\n"
     "Raises:\n"
     "    ValueError: If the query type is not supported."},
    {"supported_types", GW_FASTCALL(generator_supported_types), kFastCall | METH_STATIC,
     "supported_types()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot generator_slots[] = {
    {Py_tp_doc, const_cast<char*>("CypherGenerator(schema, seed=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(generator_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<PyCypherGenerator>)},
    {Py_tp_repr, reinterpret_cast<void*>(generator_repr)},
    {Py_tp_methods, generator_methods},
    {0, nullptr},
};

PyType_Spec generator_spec = {
    "_graphwarden.CypherGenerator",
    sizeof(PyCypherGenerator),
    0,
    Py_TPFLAGS_DEFAULT,
    generator_slots,
};

}  // namespace

bool add_generator_types(PyObject* module) {
  ModuleState& state = module_state(module);
  return add_type(module, generator_spec, /*constructible=*/true, state.cypher_generator);
}

}  // namespace graphwarden::bindings
