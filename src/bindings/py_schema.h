// The Python class Schema. Other areas take Schema arguments through these.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "bindings/py_common.h"
#include "schema/schema.h"

namespace graphwarden::bindings {

// Converts argument `name` to a Schema: TypeError "argument '{name}':
// '{type}' object cannot be cast as 'Schema'" for anything else.
bool arg_schema(PyObject* obj, const char* name, const schema::Schema*& out);
// A new instance of `type` (a module's Schema type) owning `value` (null
// with an exception set on failure).
PyRef new_schema_object(PyTypeObject* type, schema::Schema value);

}  // namespace graphwarden::bindings
