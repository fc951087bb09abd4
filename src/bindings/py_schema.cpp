// Placeholder until the Schema class lands.
#include "bindings/py_schema.h"

#include "bindings/areas.h"
#include "bindings/py_common.h"

namespace graphwarden::bindings {

bool add_schema_types(PyObject* /*module*/) { return true; }

}  // namespace graphwarden::bindings
