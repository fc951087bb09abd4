#include "bindings/py_common.h"

#include <cstring>
#include <string>

namespace graphwarden::bindings {
namespace {

const char* type_short_name(PyObject* obj) {
  const char* name = Py_TYPE(obj)->tp_name;
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : name;
}

void raise_too_many_positional(const Signature& sig, Py_ssize_t given) {
  const char* verb = given == 1 ? "was" : "were";
  if (sig.n_required == sig.n_total) {
    PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given",
                 sig.display_name, sig.n_total, given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zd to %zd positional arguments but %zd %s given",
                 sig.display_name, sig.n_required, sig.n_total, given, verb);
  }
}

// Returns the parameter index for a keyword name, or -1. Names are matched
// by identity first (interned strings), then by value.
Py_ssize_t find_keyword(const Signature& sig, PyObject* key) {
  if (!PyUnicode_Check(key)) return -1;
  for (Py_ssize_t i = 0; i < sig.n_total; ++i) {
    if (PyUnicode_CompareWithASCIIString(key, sig.names[i]) == 0) return i;
  }
  return -1;
}

bool bind_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** out) {
  Py_ssize_t index = find_keyword(sig, key);
  if (index < 0) {
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", sig.display_name,
                 key);
    return false;
  }
  if (out[index]) {
    PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", sig.display_name,
                 sig.names[index]);
    return false;
  }
  out[index] = value;
  return true;
}

bool check_missing(const Signature& sig, PyObject** out) {
  Py_ssize_t missing = 0;
  for (Py_ssize_t i = 0; i < sig.n_required; ++i) missing += out[i] == nullptr;
  if (missing == 0) return true;
  std::string names;
  Py_ssize_t seen = 0;
  for (Py_ssize_t i = 0; i < sig.n_required; ++i) {
    if (out[i]) continue;
    if (seen != 0) {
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
  for (Py_ssize_t i = 0; i < sig.n_total; ++i) out[i] = nullptr;
  if (nargs > sig.n_total) {
    raise_too_many_positional(sig, nargs);
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      if (!bind_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
    }
  }
  return check_missing(sig, out);
}

bool bind_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  for (Py_ssize_t i = 0; i < sig.n_total; ++i) out[i] = nullptr;
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (nargs > sig.n_total) {
    raise_too_many_positional(sig, nargs);
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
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

void set_cast_error(PyObject* obj, const char* expected) {
  PyErr_Format(PyExc_TypeError, "'%s' object cannot be cast as '%s'", type_short_name(obj),
               expected);
}

void prefix_argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef owned_type = PyRef::steal(type);
  PyRef owned_value = PyRef::steal(value);
  PyRef owned_tb = PyRef::steal(traceback);
  PyRef text = PyRef::steal(PyObject_Str(owned_value.get()));
  if (!text) return;  // leaves the str() failure set
  PyErr_Format(PyExc_TypeError, "argument '%s': %U", name, text.get());
}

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

bool arg_str(PyObject* obj, const char* name, std::string& out) {
  std::string_view view;
  if (!arg_str(obj, name, view)) return false;
  out.assign(view);
  return true;
}

bool arg_u64(PyObject* obj, const char* name, uint64_t& out) {
  if (!PyLong_Check(obj)) {
    set_cast_error(obj, "int");
    prefix_argument_error(name);
    return false;
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(obj);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    prefix_argument_error(name);  // OverflowError passes through unchanged
    return false;
  }
  out = static_cast<uint64_t>(v);
  return true;
}

bool arg_optional_u64(PyObject* obj, const char* name, std::optional<uint64_t>& out) {
  out.reset();
  if (obj == nullptr || obj == Py_None) return true;
  uint64_t v = 0;
  if (!arg_u64(obj, name, v)) return false;
  out = v;
  return true;
}

PyRef make_str(std::string_view s) {
  return PyRef::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict"));
}

PyRef make_bool(bool b) { return PyRef::steal(PyBool_FromLong(b)); }

PyRef none_ref() { return PyRef::borrow(Py_None); }

PyTypeObject* create_type(PyType_Spec* spec, bool constructible) {
#if PY_VERSION_HEX >= 0x030A0000
  if (!constructible) spec->flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
#endif
  spec->flags &= ~static_cast<unsigned int>(Py_TPFLAGS_BASETYPE);
  PyObject* type = PyType_FromSpec(spec);
  if (!type) return nullptr;
#if PY_VERSION_HEX < 0x030A0000
  if (!constructible) reinterpret_cast<PyTypeObject*>(type)->tp_new = nullptr;
#endif
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace graphwarden::bindings
