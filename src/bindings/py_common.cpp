/*
 * Turns Python call arguments into C++ values and C++ results into Python objects, and creates the
 * extension's heap types. Both bind_args overloads null the output slots, reject excess
 * positionals, fill in positionals and then keywords, and finally look for missing required
 * parameters. The slots hold borrowed references, which the arg_* converters then check and
 * convert. A step that fails sets a Python exception and returns false or null, so callers return
 * at once without setting another. Types from add_type are tied to their module, which is how
 * type_state finds the per-module state again.
 */
#include "bindings/py_common.h"

#include <cstring>
#include <iterator>
#include <string>

namespace graphwarden::bindings {

thread_local bool detail::lock_released = false;

namespace {

// The ceiling for positionals: a signature of 2 parameters with n_positional left at -1 gives 2,
// one with n_positional 1 gives 1 and leaves the second keyword-only.
Py_ssize_t max_positional(const Signature& sig) {
  return sig.n_positional < 0 ? sig.n_total : sig.n_positional;
}

// The range wording is used when some positional parameters are optional: with n_required 1, a
// maximum of 2 and 3 given, the text reads "takes from 1 to 2 positional arguments but 3 were
// given".
void raise_too_many_positional(const Signature& sig, Py_ssize_t given) {
  const char* verb = given == 1 ? "was" : "were";
  const Py_ssize_t most = max_positional(sig);
  if (sig.n_required == most) {
    PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given",
                 sig.display_name, most, given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zd to %zd positional arguments but %zd %s given",
                 sig.display_name, sig.n_required, most, given, verb);
  }
}

// Returns the parameter index for a keyword name, or -1. Signatures have a
// handful of ASCII names, so a comparison by value is as fast as a lookup.
Py_ssize_t find_keyword(const Signature& sig, PyObject* key) {
  // A key that is not a str matches nothing, so the caller reports it as an unexpected keyword.
  if (!PyUnicode_Check(key)) return -1;
  for (Py_ssize_t i = 0; i < sig.n_total; ++i) {
    if (PyUnicode_CompareWithASCIIString(key, sig.names[i]) == 0) return i;
  }
  return -1;
}

// Stores a borrowed reference; the call's own arguments keep the value alive.
bool bind_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** out) {
  Py_ssize_t index = find_keyword(sig, key);
  if (index < 0) {
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", sig.display_name,
                 key);
    return false;
  }
  // The slot is already filled when the same parameter came by position: f("x", query="y") with
  // query at index 0 finds out[0] set and fails here. This relies on positionals being bound
  // before keywords.
  if (out[index]) {
    PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", sig.display_name,
                 sig.names[index]);
    return false;
  }
  out[index] = value;
  return true;
}

// Looks at required slots only; an optional one may stay null, and its converter supplies the
// default.
bool check_missing(const Signature& sig, PyObject** out) {
  Py_ssize_t missing = 0;
  for (Py_ssize_t i = 0; i < sig.n_required; ++i) missing += out[i] == nullptr;
  if (missing == 0) return true;
  std::string names;
  Py_ssize_t seen = 0;
  for (Py_ssize_t i = 0; i < sig.n_required; ++i) {
    if (out[i]) continue;
    if (seen != 0) {
      // Separators follow the interpreter's style. Two missing names give 'a' and 'b'. With three,
      // seen 1 adds a comma and a space, and seen 2, equal to missing - 1, adds a comma and " and
      // ", giving 'a', 'b', and 'c'.
      if (missing > 2) names += ',';
      names += seen == missing - 1 ? " and " : " ";
    }
    names += '\'';
    names += sig.names[i];
    names += '\'';
    ++seen;
  }
  PyErr_Format(PyExc_TypeError, "%s missing %zd required positional argument%s: %s",
               sig.display_name, missing, missing == 1 ? "" : "s", names.c_str());
  return false;
}

}  // namespace

bool bind_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               PyObject** out) {
  // Null means "not given" to both bind_keyword and check_missing, so every slot is cleared before
  // anything is bound. With n_total 0 the array is never touched and `out` may be null.
  for (Py_ssize_t i = 0; i < sig.n_total; ++i) out[i] = nullptr;
  // Must come before the copy below: `out` has room for n_total entries, and a larger nargs would
  // write past its end.
  if (nargs > max_positional(sig)) {
    raise_too_many_positional(sig, nargs);
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // In the vectorcall layout keyword values follow the positionals in the same array: with
      // nargs 1, the value for kwnames[0] is args[1].
      if (!bind_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
    }
  }
  return check_missing(sig, out);
}

bool bind_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  for (Py_ssize_t i = 0; i < sig.n_total; ++i) out[i] = nullptr;
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (nargs > max_positional(sig)) {
    raise_too_many_positional(sig, nargs);
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  // A null kwargs means the call had no keywords. PyDict_Next lends key and value, which suits the
  // borrowed slots.
  if (kwargs) {
    PyObject* key;
    PyObject* value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!bind_keyword(sig, key, value, out)) return false;
    }
  }
  return check_missing(sig, out);
}

bool bind_str_arg(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  std::string_view& out) {
  // Room for one slot, so the signature must have n_total 1. It must also be required, because
  // arg_str does not accept null.
  PyObject* bound[1];
  return bind_args(sig, args, nargs, kwnames, bound) && arg_str(bound[0], sig.names[0], out);
}

void set_cast_error(PyObject* obj, const char* expected) {
  // The qualified name, as the interpreter's own messages use it.
  PyRef name = PyRef::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
  if (name && PyUnicode_Check(name.get())) {
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be cast as '%s'", name.get(), expected);
    return;
  }
  // A failed attribute lookup leaves its own exception pending; it is cleared before the fallback
  // message from tp_name is set.
  PyErr_Clear();
  PyErr_Format(PyExc_TypeError, "'%s' object cannot be cast as '%s'", Py_TYPE(obj)->tp_name,
               expected);
}

void prefix_argument_error(const char* name) {
  // Only a TypeError proper is re-worded; subclasses and every other
  // exception (OverflowError, UnicodeEncodeError, ...) pass through.
#if PY_VERSION_HEX >= 0x030C0000
  PyRef error = PyRef::steal(PyErr_GetRaisedException());
  if (!error) return;
  // Compares the type by identity, so a subclass of TypeError is put back unchanged.
  if (Py_TYPE(error.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    PyErr_SetRaisedException(error.release());
    return;
  }
  PyRef text = PyRef::steal(PyObject_Str(error.get()));
#else
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Before 3.12 a fetched exception may still be a bare type and message; normalising gives an
  // actual exception object for PyObject_Str.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (type != PyExc_TypeError) {
    PyErr_Restore(type, value, traceback);
    return;
  }
  PyRef owned_type = PyRef::steal(type);
  PyRef owned_value = PyRef::steal(value);
  PyRef owned_tb = PyRef::steal(traceback);
  PyRef text = PyRef::steal(PyObject_Str(owned_value.get()));
#endif
  if (!text) return;  // leaves the str() failure set
  PyErr_Format(PyExc_TypeError, "argument '%s': %U", name, text.get());
}

// The bytes are cached inside the str object, so the view is valid only while that object lives.
// The explicit size keeps embedded null characters.
bool utf8_view(PyObject* str, std::string_view& out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (!data) return false;
  out = std::string_view(data, static_cast<size_t>(size));
  return true;
}

bool arg_str(PyObject* obj, const char* name, std::string_view& out) {
  if (!PyUnicode_Check(obj)) {
    set_cast_error(obj, "str");
    prefix_argument_error(name);
    return false;
  }
  // A str with lone surrogates cannot be encoded: UnicodeEncodeError passes through.
  return utf8_view(obj, out);
}

// Copies the text, for callers that need it beyond the lifetime of `obj`.
bool arg_str(PyObject* obj, const char* name, std::string& out) {
  std::string_view view;
  if (!arg_str(obj, name, view)) return false;
  out.assign(view);
  return true;
}

bool arg_dialect(PyObject* obj, parser::Dialect& out) {
  out = parser::Dialect::Core;
  // Only omission gives the default. An explicit None is a non-null object and fails in arg_str
  // with a TypeError.
  if (!obj) return true;
  std::string_view name;
  if (!arg_str(obj, "dialect", name)) return false;
  std::optional<parser::Dialect> dialect = parser::dialect_from_name(name);
  if (!dialect) {
    // %U needs a str, which arg_str has already established for `obj`.
    PyErr_Format(PyExc_ValueError, "dialect must be 'core' or 'neo4j', not '%U'", obj);
    return false;
  }
  out = *dialect;
  return true;
}

// Strict decoding: bytes that are not valid UTF-8 give null with UnicodeDecodeError set.
PyRef make_str(std::string_view s) {
  return PyRef::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict"));
}

PyRef make_bool(bool b) { return PyRef::steal(PyBool_FromLong(b)); }

PyRef none_ref() { return PyRef::borrow(Py_None); }

PyRef raise_cypher_error(const CypherError& error) {
  // Every kind is raised as ValueError carrying the error's text form.
  PyRef message = make_str(error.to_string());
  // If the message itself could not be made, that exception stays pending; the result is null
  // either way.
  if (message) PyErr_SetObject(PyExc_ValueError, message.get());
  return nullptr;
}

// The module must have been created with a ModuleState as its per-module storage; the pointer is
// dereferenced unchecked.
ModuleState& module_state(PyObject* module) {
  return *static_cast<ModuleState*>(PyModule_GetState(module));
}

ModuleState& type_state(PyTypeObject* type) { return module_state(PyType_GetModule(type)); }

namespace {

// A heap type from `spec` for `module`; see add_type.
PyRef create_type(PyObject* module, const PyType_Spec& spec, bool constructible) {
  // The flags go into a copy: the shared spec is never written, so any
  // number of interpreters may make their types at the same time.
  PyType_Spec own = spec;
  // With no subclasses possible, the type of an instance is the very type made here, so type_state
  // can take its module directly.
  own.flags &= ~static_cast<unsigned int>(Py_TPFLAGS_BASETYPE);
#if PY_VERSION_HEX >= 0x030A0000
  own.flags |= Py_TPFLAGS_IMMUTABLETYPE;
  if (!constructible) own.flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
#endif
  PyRef type = PyRef::steal(PyType_FromModuleAndSpec(module, &own, nullptr));
  if (!type) return nullptr;
#if PY_VERSION_HEX < 0x030A0000
  auto* tp = reinterpret_cast<PyTypeObject*>(type.get());
  // Without a tp_new, calling the type raises "cannot create '...' instances".
  if (!constructible) tp->tp_new = nullptr;
  // Before 3.10 PyType_FromSpec keeps the docstring without its signature
  // line, which loses the class's __text_signature__: keep the whole text.
  for (PyType_Slot* slot = own.slots; slot->slot != 0; ++slot) {
    if (slot->slot != Py_tp_doc || slot->pfunc == nullptr) continue;
    const char* doc = static_cast<const char*>(slot->pfunc);
    size_t size = std::strlen(doc) + 1;
    // Uses the object allocator because the type releases tp_doc with PyObject_Free. The copy is
    // made before the old text is freed, so running out of memory leaves the type intact.
    char* copy = static_cast<char*>(PyObject_Malloc(size));
    if (!copy) {
      PyErr_NoMemory();
      return nullptr;
    }
    std::memcpy(copy, doc, size);
    PyObject_Free(const_cast<char*>(tp->tp_doc));
    tp->tp_doc = copy;
  }
#else
  (void)constructible;
#endif
  return type;
}

}  // namespace

bool add_type(PyObject* module, const PyType_Spec& spec, bool constructible, PyTypeObject*& slot) {
  PyRef type = create_type(module, spec, constructible);
  if (!type) return false;
  const char* tp_name = reinterpret_cast<PyTypeObject*>(type.get())->tp_name;
  // For "_graphwarden.QueryInfo" the last dot precedes "QueryInfo", which becomes the attribute
  // name; a name without a dot is used whole.
  const char* name = std::strrchr(tp_name, '.');
  name = name ? name + 1 : tp_name;
  // PyModule_AddObject takes a reference only when it succeeds.
  PyRef added = PyRef::borrow(type.get());
  // Two references exist here, one for the module and one for `slot`. On failure both PyRefs drop
  // theirs and `slot` stays unwritten.
  if (PyModule_AddObject(module, name, added.get()) < 0) return false;
  added.release();
  slot = reinterpret_cast<PyTypeObject*>(type.release());
  return true;
}

}  // namespace graphwarden::bindings
