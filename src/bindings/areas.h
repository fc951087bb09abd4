// Registration entry points of the binding areas, called by the module
// initialisation in the module's registration order. Each adds its names to
// the module and returns false with an exception set on failure.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace graphwarden::bindings {

bool add_schema_types(PyObject* module);     // Schema
bool add_validator_types(PyObject* module);  // Graphwarden, ValidationResult, ValidationDiagnostic
bool add_generator_types(PyObject* module);  // CypherGenerator
bool add_parser_types(PyObject* module);     // QueryInfo, parse_query

}  // namespace graphwarden::bindings
