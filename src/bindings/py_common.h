// Shared pieces of the Python binding layer: a reference owner, the argument
// binder used by every callable, argument conversions, the guard that turns
// escaping C++ exceptions into Python exceptions, and type-object helpers.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parser/dialect.h"
#include "util/result.h"

namespace graphwarden::bindings {

namespace detail {
// True while this thread runs without the interpreter lock inside
// without_lock(). Python objects must not be touched then. Initial-exec
// storage: reading it is one load, and it is never allocated lazily (a
// failed lazy allocation of thread-local data aborts the process).
extern thread_local bool lock_released __attribute__((tls_model("initial-exec")));
}  // namespace detail

// Owns one strong reference. No implicit conversion to PyObject*: a
// transfer of ownership is always spelled out with release().
//
// When the interpreter is finalising, taking the lock back unwinds the
// thread without the lock (see without_lock); a reference dropped during
// that unwind is left alone instead of being released without the lock.
class PyRef {
 public:
  PyRef() = default;
  // The null reference: what a failed step returns, its exception set.
  PyRef(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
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
  ~PyRef() {
    if (p_ && !detail::lock_released) Py_DECREF(p_);
  }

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

// The constant signature of one callable. Each is a namespace constant
// beside its callable, with its parameter names in a constant array before it.
struct Signature {
  const char* display_name;  // "Schema.has_node_label()" or "parse_query()"
  const char* const* names;  // parameter names (self excluded)
  Py_ssize_t n_required;     // leading parameters without a default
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
// Binds a callable whose one parameter is a str: a view of its UTF-8 into `out`.
bool bind_str_arg(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  std::string_view& out);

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
// The `dialect` keyword: a str naming a dialect; null (omitted) gives Core.
// A non-str is the usual argument TypeError, an unknown name a ValueError.
bool arg_dialect(PyObject* obj, parser::Dialect& out);

// UTF-8 view of a str; null with an exception set when it cannot be encoded.
bool utf8_view(PyObject* str, std::string_view& out);
PyRef make_str(std::string_view s);
PyRef make_bool(bool b);
PyRef none_ref();

// A new list with make(item) for each item of `items`; null with the
// exception set when some make(item) is null.
template <typename Items, typename Make>
PyRef new_list(Items&& items, Make&& make) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (auto&& item : items) {
    PyRef object = make(item);
    if (!object) return nullptr;
    PyList_SET_ITEM(list.get(), i++, object.release());
  }
  return list;
}

// A new list of str, made on every call, so that callers may change it freely.
template <typename Texts>
PyRef str_list(const Texts& texts) {
  return new_list(texts, [](std::string_view text) { return make_str(text); });
}

// The METH_FASTCALL | METH_KEYWORDS function of a method table entry.
#define GW_FASTCALL(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))
inline constexpr int kFastCall = METH_FASTCALL | METH_KEYWORDS;

// Runs f, which returns a PyRef, and hands its reference to the caller,
// turning any escaping C++ exception into a Python exception (MemoryError
// for bad_alloc, RuntimeError otherwise) and returning null.
// The one exception let through is the unwinding with which the interpreter
// ends a thread that asks for the lock while it finalises: it must reach
// the thread's start, so it is rethrown (and this cannot be noexcept).
template <typename F>
PyObject* guarded(F&& f) {
  try {
    PyRef result = f();
    return result.release();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "internal error");
  }
  return nullptr;
}

// A single call on a text at least this long (UTF-8 bytes) does its work
// without the interpreter lock, so that other Python threads run meanwhile.
// Below it the work takes less than taking the lock back may cost.
inline constexpr size_t kReleaseLockAbove = size_t{1} << 20;
// The same for a validation whose text size times the schema's number of
// labels and types reaches this.
inline constexpr size_t kReleaseLockAboveWork = size_t{1} << 26;

// Runs f() without the interpreter lock and returns its value; an exception
// thrown by f is rethrown once the lock is held again. f must not touch any
// Python object. The lock is taken back outside of any C++ unwinding: while
// the interpreter finalises, taking it never returns but unwinds this thread
// (through the frames up to guarded, which lets that unwinding pass), and
// no reference is released on that way (see PyRef).
template <typename F>
auto without_lock(F&& f) -> decltype(f()) {
  using R = decltype(f());
  bool& released = detail::lock_released;
  std::exception_ptr error;
  std::optional<R> value;
  PyThreadState* state = PyEval_SaveThread();
  released = true;
  try {
    value.emplace(f());
  } catch (...) {
    error = std::current_exception();
  }
  PyEval_RestoreThread(state);
  released = false;
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

// What one module object owns: its types. Every interpreter that imports
// the module gets a module of its own, and with it types of its own.
struct ModuleState {
  PyTypeObject* schema = nullptr;
  PyTypeObject* graphwarden = nullptr;
  PyTypeObject* validation_result = nullptr;
  PyTypeObject* validation_diagnostic = nullptr;
  PyTypeObject* cypher_generator = nullptr;
  PyTypeObject* query_info = nullptr;
};

// The state of a module object of this extension.
ModuleState& module_state(PyObject* module);
// The state of the module that made `type`, one of this extension's types.
ModuleState& type_state(PyTypeObject* type);

// Creates a heap type from `spec` for `module`, adds it to the module under
// its short name (the part of tp_name after the last dot) and keeps it in
// `slot`, a type slot of the module's state, which owns it from then on.
// Returns false with an exception set on failure. Types made here cannot be
// subclassed, have no instance dict and (3.10+) immutable type attributes.
// When `constructible` is false, calling the type raises the interpreter's
// own "cannot create ... instances" TypeError
// (Py_TPFLAGS_DISALLOW_INSTANTIATION on 3.10+, a null tp_new before).
bool add_type(PyObject* module, const PyType_Spec& spec, bool constructible, PyTypeObject*& slot);

// Allocates an instance of `type` and constructs its C++ payload in place.
// Wrapper layout: struct W { PyObject_HEAD; T value; }.
template <typename W, typename... A>
PyRef new_instance(PyTypeObject* type, A&&... args) {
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
  return PyRef::steal(self);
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
// null.
PyRef raise_cypher_error(const CypherError& error);

}  // namespace graphwarden::bindings
