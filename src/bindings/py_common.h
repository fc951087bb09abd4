// Shared pieces of the Python binding layer: a reference owner, the argument
// binder used by every callable, argument conversions, the guard that turns
// escaping C++ exceptions into Python exceptions, and type-object helpers.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parser/dialect.h"
#include "util/result.h"

namespace graphwarden::bindings {

// Owns one strong reference. No implicit conversion to PyObject*: a
// transfer of ownership is always spelled out with release().
class PyRef {
 public:
  PyRef() = default;
  static PyRef steal(PyObject* p) { return PyRef(p); }
  static PyRef borrow(PyObject* p) {
    Py_XINCREF(p);
    return PyRef(p);
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      PyObject* old = p_;
      p_ = other.p_;
      other.p_ = nullptr;
      Py_XDECREF(old);
    }
    return *this;
  }
  ~PyRef() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  PyObject* release() {
    PyObject* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit PyRef(PyObject* p) : p_(p) {}
  PyObject* p_ = nullptr;
};

// The constant signature of one callable.
struct Signature {
  const char* display_name;       // "Schema.has_node_label()" or "parse_query()"
  const char* const* names;       // parameter names (self excluded)
  Py_ssize_t n_required;          // leading parameters without a default
  Py_ssize_t n_total;
  // Parameters that may be given by position; the rest are keyword-only.
  // Negative: all of them.
  Py_ssize_t n_positional = -1;
};

// Binds vectorcall-style arguments (METH_FASTCALL | METH_KEYWORDS) to the
// signature's parameters. `out` receives n_total borrowed references, null for
// omitted optional parameters. Returns false with a TypeError set on failure.
bool bind_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               PyObject** out);
// The same for tp_new-style calls (a tuple and an optional dict).
bool bind_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// Sets TypeError "'{actual type}' object cannot be cast as '{expected}'",
// the actual type named by its __qualname__.
void set_cast_error(PyObject* obj, const char* expected);
// If the pending exception is exactly a TypeError, replaces it with
// "argument '{name}': {original message}"; any other exception passes through.
void prefix_argument_error(const char* name);

// Conversions of one bound argument. Each returns false with the argument
// error set (already prefixed with the argument name).
bool arg_str(PyObject* obj, const char* name, std::string_view& out);  // view into obj's UTF-8
bool arg_str(PyObject* obj, const char* name, std::string& out);
// Unsigned 64-bit integer; None (or omitted) gives nullopt. Negative or too
// large values raise OverflowError unchanged.
bool arg_optional_u64(PyObject* obj, const char* name, std::optional<uint64_t>& out);
bool arg_u64(PyObject* obj, const char* name, uint64_t& out);
// The `dialect` keyword: a str naming a dialect; null (omitted) gives Core.
// A non-str is the usual argument TypeError, an unknown name a ValueError.
bool arg_dialect(PyObject* obj, parser::Dialect& out);

// UTF-8 view of a str; null with an exception set when it cannot be encoded.
bool utf8_view(PyObject* str, std::string_view& out);
PyRef make_str(std::string_view s);
PyRef make_bool(bool b);
PyRef none_ref();

// Runs f, turning any escaping C++ exception into a Python exception
// (MemoryError for bad_alloc, RuntimeError otherwise) and returning null.
template <typename F>
PyObject* guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "internal error");
  }
  return nullptr;
}

// Creates a heap type from `spec` once per process and keeps it alive; later
// calls with the same spec return the same type. The result is a borrowed
// reference (owned by the process). Types made here cannot be subclassed,
// have no instance dict and (3.10+) immutable type attributes. When
// `constructible` is false, calling the type raises the interpreter's own
// "cannot create ... instances" TypeError (Py_TPFLAGS_DISALLOW_INSTANTIATION
// on 3.10+, a null tp_new before).
PyTypeObject* create_type(PyType_Spec* spec, bool constructible);
// Adds `type` to `module` under its short name (the part of tp_name after the
// last dot). Returns false with an exception set on failure.
bool add_type(PyObject* module, PyTypeObject* type);

// Allocates an instance of `type` and constructs its C++ payload in place.
// Wrapper layout: struct W { PyObject_HEAD; T value; }.
template <typename W, typename... A>
PyObject* new_instance(PyTypeObject* type, A&&... args) {
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  try {
    new (&reinterpret_cast<W*>(self)->value) decltype(W::value)(std::forward<A>(args)...);
  } catch (...) {
    // The payload was never constructed: free the raw object only.
    Py_TYPE(self)->tp_free(self);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
    throw;
  }
  return self;
}

// tp_dealloc for wrappers made by new_instance.
template <typename W>
void dealloc_instance(PyObject* self) {
  using T = decltype(W::value);
  reinterpret_cast<W*>(self)->value.~T();
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(reinterpret_cast<PyObject*>(type));  // heap types own a reference
}

// Raises a core CypherError as ValueError carrying its text form; returns
// null. Defined beside the module definition.
PyObject* raise_cypher_error(const CypherError& error);

}  // namespace graphwarden::bindings
