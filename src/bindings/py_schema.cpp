// The Python class Schema: construction from dicts and JSON, lookups,
// export, merge and the prompt renderings.
#include "bindings/py_schema.h"

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/areas.h"
#include "bindings/py_common.h"
#include "schema/json.h"
#include "schema/render.h"
#include "util/debug_quote.h"
#include "util/overloaded.h"

namespace graphwarden::bindings {
namespace {

using schema::RelDef;
using schema::Schema;
using schema::StringMap;
using schema::StringSet;

// Wraps one C++ schema, held by value, as a Python object and converts between the two sides.
// Constructor arguments and plain dicts go through build, structured dicts through
// convert_structured_props, and JSON text through schema::from_json; each route fills a local
// Schema and calls wrap only once the conversion has succeeded, so a failure leaves no half-filled
// object behind. The methods read the value through self_schema, and merge returns a new instance
// instead of changing self. add_schema_types has to run before the factories are used, because
// they take the type to instantiate from the module state that it fills.
struct PySchema {
  PyObject_HEAD
  Schema value;
};

// A new instance of `type`, the Schema type of some module.
PyRef wrap(PyTypeObject* type, Schema&& value) {
  return new_instance<PySchema>(type, std::move(value));
}

// The Schema type of the module a static method is bound to (its self, see
// add_schema_types).
PyTypeObject* static_type(PyObject* module) { return module_state(module).schema; }

// The cast is unchecked, so the caller must already know that self is a Schema: the interpreter
// checks it for methods and slots, arg_schema for arguments. The reference lasts only as long as
// the object does.
const Schema& self_schema(PyObject* self) { return reinterpret_cast<PySchema*>(self)->value; }

// ---- conversion from Python shapes -----------------------------------------

// A dict key: a str, else the conversion's TypeError without an argument prefix.
bool key_str(PyObject* key, std::string& out) {
  // Checked before utf8_view so that a key such as 1 gets the cast error naming the expected type.
  // A failure of utf8_view on a real str leaves its own exception in place.
  if (!PyUnicode_Check(key)) {
    set_cast_error(key, "str");
    return false;
  }
  std::string_view view;
  if (!utf8_view(key, view)) return false;
  // Copies the text, so that the name does not depend on the key object's buffer. Any earlier
  // content of out is replaced, which lets convert_items reuse one string for all its keys.
  out.assign(view);
  return true;
}

// How a value converted.
enum class Converted {
  Ok,
  Refused,  // wrong shape; no exception set, the caller raises its message
  Raised,   // an exception to pass on unchanged is set
};

// After the iteration protocol failed with an exception set: a TypeError
// means the value has the wrong shape (the caller's message replaces it);
// anything else (KeyboardInterrupt, MemoryError, an error of the value's own
// code) passes through unchanged.
Converted iteration_failure() {
  // Must be called with an exception set. A TypeError from an __iter__ that returns no iterator
  // ends as Refused with the error cleared, while a KeyboardInterrupt stays set and ends as
  // Raised.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return Converted::Raised;
  PyErr_Clear();
  return Converted::Refused;
}

// A sequence of str other than a str itself. An element that is not a str,
// or a str without a UTF-8 form, refuses the value.
Converted str_sequence(PyObject* obj, StringSet& out) {
  // A str is itself a sequence of str, so without the first test "name" would convert to the
  // properties n, a, m and e. The second test turns away sets, dicts and generators, which can be
  // iterated but are not sequences.
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) return Converted::Refused;
  PyRef iter = PyRef::steal(PyObject_GetIter(obj));
  if (!iter) return iteration_failure();
  for (;;) {
    PyRef item = PyRef::steal(PyIter_Next(iter.get()));
    // PyIter_Next returns null both at the end and on an error; only the pending exception tells
    // the two apart.
    if (!item) return PyErr_Occurred() ? iteration_failure() : Converted::Ok;
    std::string_view view;
    // Elements added before this one stay in out, so a caller must drop the set unless the result
    // is Ok.
    if (!PyUnicode_Check(item.get())) return Converted::Refused;
    if (!utf8_view(item.get(), view)) {
      // Refused promises that no exception is set, so the encoding error has to go before the
      // caller raises its own message.
      PyErr_Clear();
      return Converted::Refused;
    }
    // Duplicates collapse here: ["name", "name"] gives one property.
    out.emplace(view);
  }
}

// Calls convert(name, key, value) for each item of `dict`, its key a str
// whose text is `name`, until one returns false. Key and value are held
// while convert runs arbitrary Python code (a sequence's __iter__), which
// may change the dict: a change of its size is the interpreter's own
// RuntimeError.
template <typename Convert>
bool convert_items(PyObject* dict, Convert&& convert) {
  // PyDict_Next hands out borrowed references. The two PyRef objects in the loop keep the pair
  // alive even if convert's Python code removes it from the dict.
  PyObject* key;
  PyObject* value;
  Py_ssize_t pos = 0;
  // Unlike PyDict_Size this macro checks nothing, so the caller must have made sure that the
  // argument is a dict.
  const Py_ssize_t size = PyDict_GET_SIZE(dict);
  std::string name;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    PyRef key_ref = PyRef::borrow(key);
    PyRef value_ref = PyRef::borrow(value);
    // Returning false means that an exception is set: key_str sets its own, and convert has to do
    // the same before it returns false.
    if (!key_str(key, name) || !convert(name, key, value)) return false;
    // Tested before the next PyDict_Next, because pos is meaningful only while the dict keeps its
    // shape. A convert that adds one entry to a dict of 2 makes the size 3 and ends the loop here.
    if (PyDict_GET_SIZE(dict) != size) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      return false;
    }
  }
  return true;
}

// Fills out.nodes from {label: sequence of str}. For {"Person": ["name", "age"]} the entry Person
// receives the set of both names; an empty sequence is accepted and declares a label without
// properties.
bool convert_nodes(PyObject* nodes, Schema& out) {
  return convert_items(nodes, [&](const std::string& label, PyObject* key, PyObject* value) {
    StringSet props;
    switch (str_sequence(value, props)) {
      case Converted::Ok: break;
      case Converted::Raised: return false;
      case Converted::Refused:
        // The format %U needs a str object, which key_str has already established for this key.
        PyErr_Format(PyExc_TypeError, "Expected list[str] for node properties of label '%U'", key);
        return false;
    }
    // Stored only after the whole sequence has converted, so a refused value adds no label.
    out.nodes[label] = std::move(props);
    return true;
  });
}

// A (source, target, properties) tuple into `rel`'s first pair and
// properties.
Converted convert_triple(PyObject* value, RelDef& rel) {
  // Only a tuple passes. The list ['Person', 'Movie', ['role']] is instead read by convert_triples
  // as a list of triples and is refused at its first item, 'Person'.
  if (!PyTuple_Check(value) || PyTuple_GET_SIZE(value) != 3) return Converted::Refused;
  // The tuple holds its items, and the caller holds the tuple.
  for (Py_ssize_t i = 0; i < 2; ++i) {
    PyObject* item = PyTuple_GET_ITEM(value, i);
    std::string_view view;
    if (!PyUnicode_Check(item) || !utf8_view(item, view)) {
      // Reached for an item that is no str, where nothing is set and clearing does no harm, and
      // for a str without UTF-8 text, where the pending error would contradict Refused.
      PyErr_Clear();
      return Converted::Refused;
    }
    (i == 0 ? rel.source : rel.target).assign(view);
  }
  // Comes last because it may run Python code; source and target are already copied by then. Its
  // result, Raised included, is the result of the whole triple.
  return str_sequence(PyTuple_GET_ITEM(value, 2), rel.properties);
}

// A non-empty list of such tuples, one per endpoint pair; the properties
// are their union.
Converted convert_triples(PyObject* value, RelDef& rel) {
  // The length at the start caps the loop, so items appended during conversion are not read. If
  // the list shrinks instead, the loop stops early and keeps the triples read so far.
  const Py_ssize_t n = PyList_GET_SIZE(value);
  // An empty list names no endpoints, and a relationship needs at least one pair.
  if (n == 0) return Converted::Refused;
  // A property list's __iter__ may shrink the list: read its length each time.
  for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(value); ++i) {
    // Held for the round, since the property list's __iter__ could remove this tuple from the list
    // while convert_triple still reads it.
    PyRef item = PyRef::borrow(PyList_GET_ITEM(value, i));
    RelDef triple;
    const Converted converted = convert_triple(item.get(), triple);
    if (converted != Converted::Ok) return converted;
    // The flag is true only for the first triple, the one that sets up rel. For [('Person',
    // 'Movie', ['role']), ('Person', 'Series', ['since'])] the second call adds the pair (Person,
    // Series), and the properties become role and since.
    rel.add_triple(std::move(triple), i == 0);
  }
  return Converted::Ok;
}

// Fills out.relationships from {type: triple or list of triples}. The endpoint labels are taken as
// given: they are neither looked up in out.nodes nor added to it.
bool convert_relationships(PyObject* rels, Schema& out) {
  return convert_items(rels, [&](const std::string& type, PyObject* key, PyObject* value) {
    RelDef rel;
    // The container decides the form: a list holds several endpoint pairs, and anything else has
    // to be a single triple. Both forms fill the same RelDef and share the error message below.
    const Converted converted =
        PyList_Check(value) ? convert_triples(value, rel) : convert_triple(value, rel);
    switch (converted) {
      case Converted::Ok: break;
      case Converted::Raised: return false;
      case Converted::Refused:
        PyErr_Format(PyExc_TypeError,
                     "Expected (str, str, list[str]) for relationship '%U', e.g. ('Person', "
                     "'Movie', ['role'])",
                     key);
        return false;
    }
    // A refused or raised conversion has returned by now, so the map receives only complete
    // definitions.
    out.relationships[type] = std::move(rel);
    return true;
  });
}

// Both arguments must be dicts already, since convert_items does not check. Nodes are converted
// first, so when both dicts are malformed the error is about the nodes.
PyRef build(PyTypeObject* type, PyObject* nodes, PyObject* rels) {
  Schema value;
  if (!convert_nodes(nodes, value) || !convert_relationships(rels, value)) return nullptr;
  return wrap(type, std::move(value));
}

// Accepts subclasses of dict too. On failure the type error is set first and then given the
// argument's name, so the two calls cannot be swapped.
bool arg_dict(PyObject* obj, const char* name) {
  if (PyDict_Check(obj)) return true;
  set_cast_error(obj, "dict");
  prefix_argument_error(name);
  return false;
}

// ---- construction ----------------------------------------------------------

const char* const kNewParams[] = {"nodes", "relationships"};
const Signature kNewSig = {"Schema.__new__()", kNewParams, 2, 2};

// Creates an instance of the type it is called on, whereas the factories look theirs up through
// the module.
PyObject* schema_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyRef {
    PyObject* bound[2];
    if (!bind_args(kNewSig, args, kwargs, bound)) return nullptr;
    if (!arg_dict(bound[0], "nodes") || !arg_dict(bound[1], "relationships")) return nullptr;
    return build(type, bound[0], bound[1]);
  });
}

// The address of this function also identifies Schema objects in arg_schema, so no other type may
// use it as its deallocator.
void schema_dealloc(PyObject* self) { dealloc_instance<PySchema>(self); }

const char* const kDictParams[] = {"d"};
const Signature kFromDictSig = {"Schema.from_dict()", kDictParams, 1, 1};

// The first parameter is the module, not an instance or a class, because add_schema_types binds
// the factories that way.
PyObject* schema_from_dict(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    PyObject* d;
    if (!bind_args(kFromDictSig, args, nargs, kwnames, &d) || !arg_dict(d, "d")) return nullptr;
    // Each value is held as soon as it is found: looking up the next key
    // runs the keys' __eq__, which may replace or drop the first value.
    PyRef parts[2];
    for (int i = 0; i < 2; ++i) {
      // The dict keys are the constructor's parameter names, looked up in that order, so a dict
      // lacking both keys is reported as missing 'nodes'.
      const char* name = kNewParams[i];
      PyRef key = PyRef::steal(PyUnicode_FromString(name));
      if (!key) return nullptr;
      // The lookup returns a borrowed reference, or null both for a missing key and for an error;
      // the pending exception separates these two below.
      parts[i] = PyRef::borrow(PyDict_GetItemWithError(d, key.get()));
      if (!parts[i]) {
        // An error raised by a key's __eq__ or __hash__ passes through.
        if (!PyErr_Occurred()) PyErr_Format(PyExc_KeyError, "'%s' key missing from dict", name);
        return nullptr;
      }
      // Needed before build, whose iteration relies on real dicts. The message names the member of
      // d rather than an argument.
      if (!PyDict_Check(parts[i].get())) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a dict", name);
        return nullptr;
      }
    }
    PyRef& nodes = parts[0];
    PyRef& rels = parts[1];
    return build(static_type(module), nodes.get(), rels.get());
  });
}

// ---- structured schemas ------------------------------------------------------
//
// {"node_props": {label: [{"property": str, "type": str, ...}, ...]},
//  "rel_props": {type: [...]}, "relationships": [{"start", "type", "end"}, ...],
//  "metadata": {...}}; members other than these are ignored.

// A member of a dict as a new reference; null with KeyError when missing.
PyRef required_member(PyObject* dict, const char* key) {
  // The result is an owned reference because the caller goes on to look up further keys, and their
  // comparison code could drop this value from the dict.
  PyRef name = make_str(key);
  if (!name) return PyRef();
  PyObject* value = PyDict_GetItemWithError(dict, name.get());  // borrowed
  if (!value) {
    if (!PyErr_Occurred()) {
      PyErr_Format(PyExc_KeyError, "'%s' key missing from structured schema", key);
    }
    return PyRef();
  }
  return PyRef::borrow(value);
}

// The str member `key` of a dict; false when it is missing or no str
// (no exception set unless one was raised while looking).
bool str_member(PyObject* dict, const char* key, std::string& out, bool& present) {
  // A false result has three meanings. With an exception set, the lookup failed; otherwise present
  // tells a missing key (false) from a value of the wrong kind (true). If the key string cannot be
  // made, present is left untouched, so callers start it at false.
  PyRef name = make_str(key);
  if (!name) return false;
  PyObject* value = PyDict_GetItemWithError(dict, name.get());
  present = value != nullptr;
  if (!value) return false;
  std::string_view view;
  if (!PyUnicode_Check(value) || !utf8_view(value, view)) {
    // A str without UTF-8 text counts as a value of the wrong kind, just like a number, so its
    // error is dropped.
    PyErr_Clear();
    return false;
  }
  out.assign(view);
  return true;
}

// {name: [{"property": str, "type": str?, ...}, ...]} into the names'
// property sets and types.
bool convert_structured_props(PyObject* props, const char* member, StringMap<StringSet>* sets,
                              StringMap<schema::StringMap<std::string>>& types) {
  // Each name's entries are collected in locals and stored when its list is done. For {"Person":
  // [{"property": "age", "type": "INTEGER"}, {"property": "id"}]} the sets gain Person with age
  // and id, while the types gain only age as INTEGER.
  if (!PyDict_Check(props)) {
    PyErr_Format(PyExc_TypeError, "'%s' must be a dict", member);
    return false;
  }
  PyObject* key;
  PyObject* value;
  Py_ssize_t pos = 0;
  std::string name;
  while (PyDict_Next(props, &pos, &key, &value)) {
    PyRef key_ref = PyRef::borrow(key);
    PyRef value_ref = PyRef::borrow(value);
    if (!key_str(key, name)) return false;
    // Raises the shape message unless something other than a TypeError is pending, which then
    // passes through. It returns false in either case, so that a check can end with return bad().
    auto bad = [&] {
      if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_TypeError)) return false;
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError,
                   "Expected a list of {'property': str, 'type': str} dicts for %s[%R]", member,
                   key);
      return false;
    };
    if (!PyList_Check(value)) return bad();
    StringSet names;
    schema::StringMap<std::string> name_types;
    // The length is read again each round because looking up members can run Python code that
    // shortens the list.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value); ++i) {
      PyRef item = PyRef::borrow(PyList_GET_ITEM(value, i));
      if (!PyDict_Check(item.get())) return bad();
      std::string property;
      std::string type;
      bool present = false;
      // The property name is mandatory, so a missing one is refused as well as one that is no str.
      if (!str_member(item.get(), "property", property, present)) return bad();
      // The type is optional, which is why present matters here: an absent type is accepted and
      // leaves the property untyped, while a type of 5 is refused two lines below.
      const bool typed = str_member(item.get(), "type", type, present);
      if (PyErr_Occurred()) return false;
      if (present && !typed) return bad();
      // Has to precede the insert, which moves property away. If a property is listed twice with
      // types, the later type wins.
      if (typed) name_types[property] = std::move(type);
      names.insert(std::move(property));
    }
    // A null sets skips the property names and records only the types.
    if (sets) (*sets)[name].insert(names.begin(), names.end());
    // Stored even when no property had a type. The empty map reads the same as an absent one in
    // property_types_dict.
    types[name] = std::move(name_types);
  }
  return true;
}

const Signature kFromStructuredSig = {"Schema.from_structured_schema()", kDictParams, 1, 1};

PyObject* schema_from_structured_schema(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    PyObject* d;
    if (!bind_args(kFromStructuredSig, args, nargs, kwnames, &d) || !arg_dict(d, "d")) {
      return nullptr;
    }
    // All three members are fetched before any is converted, so a missing 'relationships' is
    // reported even when 'node_props' is malformed. Each is held from then on, while the later
    // lookups and conversions run.
    PyRef node_props = required_member(d, "node_props");
    if (!node_props) return nullptr;
    PyRef rel_props = required_member(d, "rel_props");
    if (!rel_props) return nullptr;
    PyRef relationships = required_member(d, "relationships");
    if (!relationships) return nullptr;

    Schema value;
    if (!convert_structured_props(node_props.get(), "node_props", &value.nodes,
                                  value.node_property_types)) {
      return nullptr;
    }
    // Kept apart from value.relationships, because a type in rel_props becomes a relationship only
    // if an entry below gives it endpoints.
    StringMap<StringSet> rel_prop_sets;
    if (!convert_structured_props(rel_props.get(), "rel_props", &rel_prop_sets,
                                  value.rel_property_types)) {
      return nullptr;
    }
    if (!PyList_Check(relationships.get())) {
      PyErr_SetString(PyExc_TypeError, "'relationships' must be a list");
      return nullptr;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(relationships.get()); ++i) {
      PyRef item = PyRef::borrow(PyList_GET_ITEM(relationships.get(), i));
      std::string start, type, end;
      bool present = false;
      // The chain stops at the first failure, so str_member is not called on an item that is no
      // dict, and at most one lookup error is pending afterwards.
      bool ok = PyDict_Check(item.get()) && str_member(item.get(), "start", start, present) &&
                str_member(item.get(), "type", type, present) &&
                str_member(item.get(), "end", end, present);
      if (!ok) {
        // An error raised by a key's own code goes out unchanged; only a plain wrong shape gets
        // the message with the entry's index.
        if (PyErr_Occurred()) return nullptr;
        PyErr_Format(PyExc_TypeError,
                     "Expected {'start': str, 'type': str, 'end': str} for relationships[%zd]", i);
        return nullptr;
      }
      // Labels seen only as endpoints are labels without properties.
      value.nodes.try_emplace(start);
      // try_emplace leaves an existing label's properties alone, where assigning an empty set
      // would wipe those from node_props. Both calls come before start and end are moved from
      // below.
      value.nodes.try_emplace(end);
      // The first entry of a type defines it and later ones add pairs. With Person ACTED_IN Movie
      // followed by Person ACTED_IN Series, source and target are Person and Movie, and (Person,
      // Series) goes to add_pair. The key is copied, so type can still be used for the lookup
      // below.
      auto [it, added] = value.relationships.try_emplace(type);
      if (added) {
        it->second.source = std::move(start);
        it->second.target = std::move(end);
        auto props = rel_prop_sets.find(type);
        // A type absent from rel_props keeps an empty property set.
        if (props != rel_prop_sets.end()) it->second.properties = props->second;
      } else {
        it->second.add_pair(start, end);
      }
    }
    // Types with properties but no endpoints cannot be declared.
    for (auto it = value.rel_property_types.begin(); it != value.rel_property_types.end();) {
      // erase invalidates the iterator and returns the next one, hence the loop header without an
      // increment. Afterwards the type map holds only declared relationships: a LIKES found solely
      // in rel_props is gone.
      it =
          value.relationships.count(it->first) ? std::next(it) : value.rel_property_types.erase(it);
    }
    return wrap(static_type(module), std::move(value));
  });
}

const char* const kJsonParams[] = {"json_str"};
const Signature kFromJsonSig = {"Schema.from_json()", kJsonParams, 1, 1};

PyObject* schema_from_json(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    std::string_view text;
    if (!bind_str_arg(kFromJsonSig, args, nargs, kwnames, text)) return nullptr;
    // The reader returns either a schema or an error value, and each alternative has its own
    // handler. The Schema is passed as an rvalue, so it can be moved into the new object.
    return std::visit(
        Overloaded{
            [&](Schema&& value) { return wrap(static_type(module), std::move(value)); },
            [](const schema::JsonReadError& error) -> PyRef {
              PyRef message = make_str("Invalid Schema JSON: " + error.to_string());
              // Skipped when the message could not be made, so that the exception from that
              // failure stays the one reported.
              if (message) PyErr_SetObject(PyExc_ValueError, message.get());
              return nullptr;
            },
        },
        schema::from_json(text));
  });
}

// ---- methods ---------------------------------------------------------------

// A method without parameters besides self: what `make` makes of the schema.
template <const Signature& Sig, PyRef (*Make)(const Schema&)>
PyObject* schema_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  // Signature and function are template arguments, so every instantiation is a separate plain C
  // function, which is what a method table entry needs to point at.
  return guarded([&]() -> PyRef {
    // Called even though there is nothing to bind, so that the arguments are still checked against
    // the signature; with no parameters there is no output slot, hence the null.
    if (!bind_args(Sig, args, nargs, kwnames, nullptr)) return nullptr;
    return Make(self_schema(self));
  });
}

// A method whose one parameter is a label or a type: what `lookup` finds
// for it in the schema.
template <const Signature& Sig, PyRef (*Lookup)(const Schema&, std::string_view)>
PyObject* schema_lookup(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    std::string_view name;
    // The view refers to the argument's text, so Lookup must not keep it beyond the call.
    if (!bind_str_arg(Sig, args, nargs, kwnames, name)) return nullptr;
    return Lookup(self_schema(self), name);
  });
}

// C++ has no arrays of length zero, so one null entry stands in; the counts of 0 in the signatures
// say that it is no parameter.
const char* const kNoParams[] = {nullptr};
const char* const kLabelParams[] = {"label"};
const char* const kRelTypeParams[] = {"rel_type"};

const Signature kNodeLabelsSig = {"Schema.node_labels()", kNoParams, 0, 0};
PyRef node_labels(const Schema& s) { return str_list(s.node_labels()); }

const Signature kRelTypesSig = {"Schema.rel_types()", kNoParams, 0, 0};
PyRef rel_types(const Schema& s) { return str_list(s.rel_types()); }

const Signature kHasNodeLabelSig = {"Schema.has_node_label()", kLabelParams, 1, 1};
PyRef has_node_label(const Schema& s, std::string_view label) {
  return make_bool(s.has_node_label(label));
}

const Signature kHasRelTypeSig = {"Schema.has_rel_type()", kRelTypeParams, 1, 1};
PyRef has_rel_type(const Schema& s, std::string_view type) {
  return make_bool(s.has_rel_type(type));
}

const Signature kNodePropertiesSig = {"Schema.node_properties()", kLabelParams, 1, 1};
PyRef node_properties(const Schema& s, std::string_view label) {
  return str_list(s.node_properties(label));
}

const Signature kRelPropertiesSig = {"Schema.rel_properties()", kRelTypeParams, 1, 1};
PyRef rel_properties(const Schema& s, std::string_view type) {
  return str_list(s.rel_properties(type));
}

PyRef str_pair(std::string_view first, std::string_view second) {
  PyRef a = make_str(first);
  PyRef b = make_str(second);
  if (!a || !b) return nullptr;
  // PyTuple_Pack takes references of its own, so a and b can release theirs on return.
  return PyRef::steal(PyTuple_Pack(2, a.get(), b.get()));
}

const Signature kRelEndpointsSig = {"Schema.rel_endpoints()", kRelTypeParams, 1, 1};
PyRef rel_endpoints(const Schema& s, std::string_view type) {
  auto ends = s.rel_src_tgt(type);
  // An unknown type is no error here and gives None, whereas rel_endpoint_pairs gives a list in
  // that case.
  if (!ends) return none_ref();
  return str_pair(ends->first, ends->second);
}

const Signature kRelEndpointPairsSig = {"Schema.rel_endpoint_pairs()", kRelTypeParams, 1, 1};
PyRef rel_endpoint_pairs(const Schema& s, std::string_view type) {
  return new_list(s.rel_endpoint_pairs(type),
                  [](const auto& pair) { return str_pair(pair.first, pair.second); });
}

// The property types of one label or type as a dict (empty where unknown).
PyRef property_types_dict(const schema::StringMap<schema::StringMap<std::string>>& types,
                          std::string_view name) {
  // A new dict for every call, so a caller who changes the result does not change the schema.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  auto it = types.find(name);
  if (it == types.end()) return dict;
  for (const auto& [prop, type] : it->second) {
    PyRef key = make_str(prop);
    PyRef value = make_str(type);
    // PyDict_SetItem does not take over the references it is given, so key and value are still
    // released at the end of each round.
    if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return dict;
}

const Signature kNodePropertyTypesSig = {"Schema.node_property_types()", kLabelParams, 1, 1};
PyRef node_property_types(const Schema& s, std::string_view label) {
  return property_types_dict(s.node_property_types, label);
}

const Signature kRelPropertyTypesSig = {"Schema.rel_property_types()", kRelTypeParams, 1, 1};
PyRef rel_property_types(const Schema& s, std::string_view type) {
  return property_types_dict(s.rel_property_types, type);
}

const Signature kToDictSig = {"Schema.to_dict()", kNoParams, 0, 0};
// Builds the shape that build reads, so the result can go back through from_dict. Its dicts and
// lists are new objects, independent of the schema.
PyRef to_dict(const Schema& s) {
  PyRef nodes = PyRef::steal(PyDict_New());
  PyRef rels = PyRef::steal(PyDict_New());
  if (!nodes || !rels) return nullptr;
  for (std::string_view label : s.node_labels()) {
    PyRef key = make_str(label);
    PyRef props = str_list(s.node_properties(label));
    if (!key || !props || PyDict_SetItem(nodes.get(), key.get(), props.get()) < 0) {
      return nullptr;
    }
  }
  for (std::string_view type : s.rel_types()) {
    // Dereferenced without a test because the name comes from rel_types() of the same schema.
    const RelDef& rel = *s.find_rel(type);
    PyRef key = make_str(type);
    if (!key) return nullptr;
    // One pair: the triple; several: a list of triples, each with the
    // whole property list.
    const auto pairs = rel.pairs();
    PyRef list = PyRef::steal(PyList_New(0));
    if (!list) return nullptr;
    // After the loop this holds the last tuple made, which with a single pair is the whole result.
    // The loop has to run at least once, or the SetItem below would receive null.
    PyRef value;
    for (const auto& [from, to] : pairs) {
      PyRef source = make_str(from);
      PyRef target = make_str(to);
      // Made anew for each triple, so that changing one property list in Python leaves those of
      // the other triples alone.
      PyRef props = str_list(s.rel_properties(type));
      if (!source || !target || !props) return nullptr;
      value = PyRef::steal(PyTuple_Pack(3, source.get(), target.get(), props.get()));
      if (!value || PyList_Append(list.get(), value.get()) < 0) return nullptr;
    }
    // With one pair the value stays ('Person', 'Movie', ['role']); with two it becomes the list of
    // both triples. convert_relationships accepts either form.
    if (pairs.size() > 1) value = std::move(list);
    if (PyDict_SetItem(rels.get(), key.get(), value.get()) < 0) return nullptr;
  }
  PyRef out = PyRef::steal(PyDict_New());
  if (!out || PyDict_SetItemString(out.get(), "nodes", nodes.get()) < 0 ||
      PyDict_SetItemString(out.get(), "relationships", rels.get()) < 0) {
    return nullptr;
  }
  return out;
}

// The writers cannot fail: every string of a schema is valid UTF-8.
const Signature kToJsonSig = {"Schema.to_json()", kNoParams, 0, 0};
PyRef to_json(const Schema& s) { return make_str(schema::to_json(s)); }

const Signature kToPromptSig = {"Schema.to_prompt()", kNoParams, 0, 0};
PyRef to_prompt(const Schema& s) { return make_str(schema::to_prompt(s)); }

const Signature kToMarkdownSig = {"Schema.to_markdown()", kNoParams, 0, 0};
PyRef to_markdown(const Schema& s) { return make_str(schema::to_markdown(s)); }

const Signature kToCypherContextSig = {"Schema.to_cypher_context()", kNoParams, 0, 0};
PyRef to_cypher_context(const Schema& s) { return make_str(schema::to_cypher_context(s)); }

const char* const kMergeParams[] = {"other"};
const Signature kMergeSig = {"Schema.merge()", kMergeParams, 1, 1};

PyObject* schema_merge(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyRef {
    PyObject* other_obj;
    const Schema* other = nullptr;
    // The order matters: other_obj is only meaningful after binding, and other is set only when
    // arg_schema has accepted it.
    if (!bind_args(kMergeSig, args, nargs, kwnames, &other_obj) ||
        !arg_schema(other_obj, "other", other)) {
      return nullptr;
    }
    // The result takes self's type, which matters when other belongs to another interpreter's
    // Schema type. Both operands are only read.
    return wrap(Py_TYPE(self), schema::merge(self_schema(self), *other));
  });
}

// Lists labels and relationship types only, without properties or endpoints, so the text is not
// enough to rebuild the schema.
PyObject* schema_repr(PyObject* self) {
  return guarded([&]() -> PyRef {
    const Schema& s = self_schema(self);
    std::string out = "Schema(nodes=";
    util::append_debug_quoted_list(out, s.node_labels());
    out += ", relationships=";
    util::append_debug_quoted_list(out, s.rel_types());
    out += ')';
    return make_str(out);
  });
}

// The extra parentheses around template instantiations keep the preprocessor from splitting them
// at the comma between the template arguments. The part of each docstring up to the "--" line is
// the signature that the interpreter exposes. The table has to live as long as the type, which
// keeps pointing into it.
PyMethodDef schema_methods[] = {
    {"node_labels", GW_FASTCALL((schema_method<kNodeLabelsSig, node_labels>)), kFastCall,
     "node_labels($self)\n--\n\n"},
    {"rel_types", GW_FASTCALL((schema_method<kRelTypesSig, rel_types>)), kFastCall,
     "rel_types($self)\n--\n\n"},
    {"has_node_label", GW_FASTCALL((schema_lookup<kHasNodeLabelSig, has_node_label>)), kFastCall,
     "has_node_label($self, label)\n--\n\n"},
    {"has_rel_type", GW_FASTCALL((schema_lookup<kHasRelTypeSig, has_rel_type>)), kFastCall,
     "has_rel_type($self, rel_type)\n--\n\n"},
    {"node_properties", GW_FASTCALL((schema_lookup<kNodePropertiesSig, node_properties>)),
     kFastCall,
     "node_properties($self, label)\n--\n\n"
     "Return the list of properties declared for a node label."},
    {"rel_properties", GW_FASTCALL((schema_lookup<kRelPropertiesSig, rel_properties>)), kFastCall,
     "rel_properties($self, rel_type)\n--\n\n"
     "Return the list of properties declared for a relationship type."},
    {"rel_endpoints", GW_FASTCALL((schema_lookup<kRelEndpointsSig, rel_endpoints>)), kFastCall,
     "rel_endpoints($self, rel_type)\n--\n\n"
     "Return `(src_label, tgt_label)` for a relationship type, or None if unknown."},
    {"rel_endpoint_pairs", GW_FASTCALL((schema_lookup<kRelEndpointPairsSig, rel_endpoint_pairs>)),
     kFastCall,
     "rel_endpoint_pairs($self, rel_type)\n--\n\n"
     "Return every `(src_label, tgt_label)` pair of a relationship type, the first one first;\n"
     "an empty list if the type is unknown."},
    {"node_property_types",
     GW_FASTCALL((schema_lookup<kNodePropertyTypesSig, node_property_types>)), kFastCall,
     "node_property_types($self, label)\n--\n\n"
     "Return {property: type} for a node label where the schema's source gave types; empty\n"
     "where unknown."},
    {"rel_property_types", GW_FASTCALL((schema_lookup<kRelPropertyTypesSig, rel_property_types>)),
     kFastCall,
     "rel_property_types($self, rel_type)\n--\n\n"
     "Return {property: type} for a relationship type where the schema's source gave types;\n"
     "empty where unknown."},
    {"to_dict", GW_FASTCALL((schema_method<kToDictSig, to_dict>)), kFastCall,
     "to_dict($self)\n--\n\n"
     "Export the schema as a plain Python dict compatible with the Schema constructor."},
    {"to_json", GW_FASTCALL((schema_method<kToJsonSig, to_json>)), kFastCall,
     "to_json($self)\n--\n\n"
     "Serialise the schema to a JSON string.\n\n"
     "The text is compact; the order of members is unspecified.\n\n"
     "    text = s.to_json()\n"
     "    s2 = Schema.from_json(text)"},
    {"merge", GW_FASTCALL(schema_merge), kFastCall,
     "merge($self, other)\n--\n\n"
     "Return a new Schema that is the union of *self* and *other*.\n\n"
     "Property sets are united; a relationship type in both keeps the endpoint pairs of both,\n"
     "those of *self* first, so ``rel_endpoints`` still gives the pair of *self*.\n\n"
     "    combined = base.merge(extra)"},
    {"to_prompt", GW_FASTCALL((schema_method<kToPromptSig, to_prompt>)), kFastCall,
     "to_prompt($self)\n--\n\n"
     "Return a human-readable, LLM-friendly representation of the schema.\n\n"
     "    prompt = \"Write Cypher for this graph:\\n\" + s.to_prompt()"},
    {"to_markdown", GW_FASTCALL((schema_method<kToMarkdownSig, to_markdown>)), kFastCall,
     "to_markdown($self)\n--\n\n"
     "Return the schema formatted as a Markdown table.\n\n"
     "    print(s.to_markdown())"},
    {"to_cypher_context", GW_FASTCALL((schema_method<kToCypherContextSig, to_cypher_context>)),
     kFastCall,
     "to_cypher_context($self)\n--\n\n"
     "Return the schema as inline Cypher patterns.\n\n"
     "    print(s.to_cypher_context())"},
    {nullptr, nullptr, 0, nullptr},
};

// The static methods. They are bound to the type they belong to (see
// add_schema_types), so these definitions carry no METH_STATIC.
PyMethodDef schema_factories[] = {
    {"from_dict", GW_FASTCALL(schema_from_dict), kFastCall,
     "from_dict(d)\n--\n\n"
     "Create a Schema from a plain Python dict (e.g. previously exported with ``to_dict()``).\n\n"
     "The dict needs the keys \"nodes\" and \"relationships\", shaped as for the constructor;\n"
     "other keys are ignored.\n\n"
     "    s2 = Schema.from_dict(s.to_dict())"},
    {"from_json", GW_FASTCALL(schema_from_json), kFastCall,
     "from_json(json_str)\n--\n\n"
     "Deserialise a Schema from a JSON string produced by ``to_json()``.\n\n"
     "Raises ValueError with the position of the first problem when the text is not a\n"
     "valid schema.\n\n"
     "    s = Schema.from_json('{\"nodes\":{\"Person\":[\"name\"]},\"relationships\":{}}')"},
    {"from_structured_schema", GW_FASTCALL(schema_from_structured_schema), kFastCall,
     "from_structured_schema(d)\n--\n\n"
     "Create a Schema from a structured-schema dict as graph helpers of LLM frameworks\n"
     "produce it from a live database: ``node_props`` ({label: [{\"property\", \"type\"},\n"
     "...]}), ``rel_props`` ({type: [...]}) and ``relationships`` ([{\"start\", \"type\",\n"
     "\"end\"}, ...]). Every relationship entry is an endpoint pair of its type; labels that\n"
     "appear only as endpoints become labels without properties; property types are kept\n"
     "(see ``node_property_types``). Other members, such as ``metadata``, are ignored, and so\n"
     "are types in ``rel_props`` without any relationship entry."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot schema_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(schema_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(schema_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(schema_repr)},
    {Py_tp_methods, schema_methods},
    {Py_tp_doc, const_cast<char*>("Schema(nodes, relationships)\n--\n\n")},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed, which arg_schema depends on. Garbage
// collector support is not requested either: the value is plain C++ data without references to
// Python objects, so it cannot be part of a cycle.
PyType_Spec schema_spec = {
    "_graphwarden.Schema", static_cast<int>(sizeof(PySchema)), 0, Py_TPFLAGS_DEFAULT, schema_slots,
};

}  // namespace

// Takes the schema by value, so a caller can move one in or leave its own untouched by passing a
// copy.
PyRef new_schema_object(PyTypeObject* type, Schema value) { return wrap(type, std::move(value)); }

// On success out points into obj, so it is valid only while the caller holds obj. On failure out
// is not written and a TypeError naming the argument is set.
bool arg_schema(PyObject* obj, const char* name, const Schema*& out) {
  // Schema types cannot be subclassed; every interpreter's own Schema type
  // has this deallocator, and nothing else has.
  if (Py_TYPE(obj)->tp_dealloc != schema_dealloc) {
    set_cast_error(obj, "Schema");
    prefix_argument_error(name);
    return false;
  }
  out = &self_schema(obj);
  return true;
}

bool add_schema_types(PyObject* module) {
  ModuleState& state = module_state(module);
  // Fills state.schema, which the rest of this function and later static_type read.
  if (!add_type(module, schema_spec, /*constructible=*/true, state.schema)) return false;
  // A C static method is called without a self, but the factories need
  // their module's Schema type: each is a staticmethod around a function
  // bound to the module, like the module's own functions.
  PyObject* dict = state.schema->tp_dict;
  for (PyMethodDef* def = schema_factories; def->ml_name; ++def) {
    // The function object keeps the pointer to def instead of copying it, so schema_factories must
    // have static storage. Passing module as self is what makes it the factories' first parameter.
    PyRef function = PyRef::steal(PyCFunction_NewEx(def, module, nullptr));
    PyRef method = function ? PyRef::steal(PyStaticMethod_New(function.get())) : nullptr;
    // The dict stores its own reference to the staticmethod. A failure leaves the exception set
    // and stops the setup with the remaining factories not added.
    if (!method || PyDict_SetItemString(dict, def->ml_name, method.get()) < 0) return false;
  }
  // Writing to tp_dict directly bypasses the type's attribute cache, so the interpreter has to be
  // told; otherwise a lookup cached earlier could miss the new factories.
  PyType_Modified(state.schema);
  return true;
}

}  // namespace graphwarden::bindings
