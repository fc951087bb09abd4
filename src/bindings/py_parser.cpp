// Placeholder until this binding area lands.
#include "bindings/areas.h"

namespace graphwarden::bindings {

bool add_parser_types(PyObject* /*module*/) { return true; }

}  // namespace graphwarden::bindings
