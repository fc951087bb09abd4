// Placeholder until this binding area lands.
#include "bindings/areas.h"

namespace graphwarden::bindings {

bool add_generator_types(PyObject* /*module*/) { return true; }

}  // namespace graphwarden::bindings
