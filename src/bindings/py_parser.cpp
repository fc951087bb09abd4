// The Python class QueryInfo and the function parse_query: which labels,
// relationship types and property keys a query names, without a schema.
#include <string_view>
#include <utility>

#include "bindings/areas.h"
#include "bindings/py_common.h"
#include "parser/query_info.h"
#include "parser/query_info_repr.h"

namespace graphwarden::bindings {
namespace {

using parser::QueryInfo;

// The Python object and its C++ payload share one allocation. new_instance constructs `value` in
// place and dealloc_instance destroys it, so the object header must stay first and the payload
// must keep the name `value`.
struct PyQueryInfo {
  PyObject_HEAD
  QueryInfo value;
};

// An unchecked cast, valid because the functions using it are reached through this type's own
// slots and getters.
const QueryInfo& info_of(PyObject* self) { return reinterpret_cast<PyQueryInfo*>(self)->value; }

PyObject* get_is_valid(PyObject* self, void* /*closure*/) {
  return guarded([&]() -> PyRef { return make_bool(info_of(self).is_valid); });
}
// Builds a fresh list on each read, so changing the returned list leaves the stored result alone,
// and two reads give two distinct lists.
PyObject* get_errors(PyObject* self, void* /*closure*/) {
  return guarded([&]() -> PyRef { return str_list(info_of(self).errors); });
}
PyObject* get_labels(PyObject* self, void* /*closure*/) {
  return guarded([&]() -> PyRef { return str_list(info_of(self).labels); });
}
PyObject* get_rel_types(PyObject* self, void* /*closure*/) {
  return guarded([&]() -> PyRef { return str_list(info_of(self).rel_types); });
}
PyObject* get_properties(PyObject* self, void* /*closure*/) {
  return guarded([&]() -> PyRef { return str_list(info_of(self).properties); });
}

PyObject* query_info_repr(PyObject* self) {
  return guarded([&]() -> PyRef { return make_str(parser::repr(info_of(self))); });
}

// Makes `if info:` follow is_valid. It needs no guarded(), since reading a flag neither allocates
// nor throws.
int query_info_bool(PyObject* self) { return info_of(self).is_valid ? 1 : 0; }

// The null setters make these attributes read-only; the all-null entry ends the table.
PyGetSetDef query_info_getset[] = {
    {"is_valid", get_is_valid, nullptr, "True if the query is syntactically valid.", nullptr},
    {"errors", get_errors, nullptr, "Syntax error messages (empty if valid).", nullptr},
    {"labels_used", get_labels, nullptr, "Node labels referenced in the query.", nullptr},
    {"rel_types_used", get_rel_types, nullptr, "Relationship types referenced in the query.",
     nullptr},
    {"properties_used", get_properties, nullptr,
     "Property keys accessed in the query (e.g. ``[\"name\", \"age\"]``).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Has no Py_tp_new slot: instances come from parse_query, which bypasses the Python-level
// constructor.
PyType_Slot query_info_slots[] = {
    {Py_tp_doc, const_cast<char*>("Information extracted from a parsed query without a schema.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<PyQueryInfo>)},
    {Py_tp_repr, reinterpret_cast<void*>(query_info_repr)},
    {Py_tp_getset, query_info_getset},
    {Py_nb_bool, reinterpret_cast<void*>(query_info_bool)},
    {0, nullptr},
};

// The basic size covers header and payload, so tp_alloc reserves the room new_instance constructs
// into.
PyType_Spec query_info_spec = {
    "_graphwarden.QueryInfo", sizeof(PyQueryInfo), 0, Py_TPFLAGS_DEFAULT, query_info_slots,
};

const char* const kParseQueryParams[] = {"query", "dialect"};
// One required, two in total, one positional: parse_query(q, dialect="neo4j") binds, while
// parse_query(q, "neo4j") raises TypeError.
const Signature kParseQuerySig = {"parse_query()", kParseQueryParams, 1, 2, 1};

// As a module-level function it receives the module as its first argument, and through it finds
// the QueryInfo type belonging to the current interpreter.
PyObject* parse_query(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    // One slot per parameter, in the order of kParseQueryParams; the size must match the
    // signature's n_total.
    PyObject* bound[2];
    if (!bind_args(kParseQuerySig, args, nargs, kwnames, bound)) return nullptr;
    std::string_view query;
    if (!arg_str(bound[0], "query", query)) return nullptr;
    parser::Dialect dialect;
    if (!arg_dialect(bound[1], dialect)) return nullptr;
    PyTypeObject* type = module_state(module).query_info;
    // The threshold is 1,048,576 UTF-8 bytes: a query one byte shorter is inspected with the lock
    // held, one of exactly that size without it.
    if (query.size() < kReleaseLockAbove) {
      return new_instance<PyQueryInfo>(type, parser::inspect_query(query, dialect));
    }
    // The text belongs to the argument, which the caller holds.
    QueryInfo info = without_lock([&] { return parser::inspect_query(query, dialect); });
    // Allocating the Python object needs the interpreter lock, so it waits until without_lock has
    // returned; only the plain C++ result is built without the lock.
    return new_instance<PyQueryInfo>(type, std::move(info));
  });
}

// Function objects keep pointers to these entries, so the table needs static storage.
PyMethodDef parser_functions[] = {
    {"parse_query", GW_FASTCALL(parse_query), kFastCall,
     "parse_query(query)\n--\n\n"
     "Parse a Cypher query and return structural information without requiring a schema.\n\n"
     "The keyword-only dialect is \"core\" (the default) or \"neo4j\", which reads the\n"
     "Cypher that Neo4j 5 accepts.\n\n"
     "Example:\n"
     "    >>> info = parse_query(\"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name\")\n"
     "    >>> info.is_valid, info.labels_used, info.rel_types_used, info.properties_used\n"
     "    (True, ['Movie', 'Person'], ['ACTED_IN'], ['name'])\n"
     "    >>> parse_query(\"MATCH (n RETURN n\").errors[0].splitlines()[0]\n"
     "    'Parse error:  --> 1:10'"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The type is registered before the function, so state.query_info is filled in by the time
// parse_query can be called.
bool add_parser_types(PyObject* module) {
  ModuleState& state = module_state(module);
  if (!add_type(module, query_info_spec, /*constructible=*/false, state.query_info)) return false;
  return PyModule_AddFunctions(module, parser_functions) == 0;
}

}  // namespace graphwarden::bindings
