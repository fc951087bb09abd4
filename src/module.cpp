// The `_graphwarden` extension module: its definition and initialisation.
#include <new>

#include "bindings/areas.h"
#include "bindings/py_common.h"

namespace {

using graphwarden::bindings::ModuleState;

// Calls f on each type slot of the module's state; nothing before the
// module is executed (its state does not exist yet).
template <typename F>
void for_each_type(PyObject* module, F&& f) {
  auto* state = static_cast<ModuleState*>(PyModule_GetState(module));
  if (!state) return;
  for (PyTypeObject** slot :
       {&state->schema, &state->graphwarden, &state->validation_result,
        &state->validation_diagnostic, &state->cypher_generator, &state->query_info}) {
    f(*slot);
  }
}

int module_exec(PyObject* module) {
  using namespace graphwarden::bindings;
  new (PyModule_GetState(module)) ModuleState();
  // Registration order is observable (dir order of the module dict).
  if (!add_schema_types(module) || !add_validator_types(module) || !add_generator_types(module) ||
      !add_parser_types(module)) {
    return -1;
  }
  return 0;
}

int module_traverse(PyObject* module, visitproc visit, void* arg) {
  int result = 0;
  for_each_type(module, [&](PyTypeObject* type) {
    if (result == 0 && type) result = visit(reinterpret_cast<PyObject*>(type), arg);
  });
  return result;
}

int module_clear(PyObject* module) {
  for_each_type(module, [](PyTypeObject*& type) {
    PyObject* owned = reinterpret_cast<PyObject*>(type);
    type = nullptr;
    Py_XDECREF(owned);
  });
  return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#if PY_VERSION_HEX >= 0x030C0000
    // Nothing is shared between interpreters but the worker pool, which
    // holds no Python object.
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_graphwarden",
    "",  // empty docstring
    static_cast<Py_ssize_t>(sizeof(ModuleState)),
    nullptr,
    module_slots,
    module_traverse,
    module_clear,
    module_free,
};

}  // namespace

// Multi-phase initialisation: the module object and its types are made by
// module_exec, once for each interpreter that imports the module.
PyMODINIT_FUNC PyInit__graphwarden(void) { return PyModuleDef_Init(&module_def); }
