// The `_graphwarden` extension module: initialisation and the conversion of
// the core's CypherError into a Python exception.
#include "bindings/areas.h"
#include "bindings/py_common.h"
#include "util/result.h"

namespace graphwarden::bindings {

PyObject* raise_cypher_error(const CypherError& error) {
  // Every kind is raised as ValueError carrying the error's text form.
  std::string text = error.to_string();
  PyRef message = make_str(text);
  if (message) PyErr_SetObject(PyExc_ValueError, message.get());
  return nullptr;
}

}  // namespace graphwarden::bindings

namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_graphwarden",
    "",  // empty docstring
    -1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__graphwarden(void) {
  using namespace graphwarden::bindings;
  PyRef module = PyRef::steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  // Registration order is observable (dir order of the module dict).
  if (!add_schema_types(module.get()) || !add_validator_types(module.get()) ||
      !add_generator_types(module.get()) || !add_parser_types(module.get())) {
    return nullptr;
  }
  return module.release();
}
