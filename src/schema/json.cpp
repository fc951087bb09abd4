// The schema's JSON form: the writer, and the reader of the schema's shape
// over the JSON scanner (which owns syntax, scalars and positions).
#include "schema/json.h"

#include <string>
#include <utility>

#include "util/json_escape.h"
#include "util/json_scan.h"

namespace graphwarden::schema {

// Writes compact JSON without blanks, with entries in the order the schema's containers yield
// them. A type KNOWS with one pair and one property becomes "KNOWS":["Person","Person",["since"]].
std::string to_json(const Schema& schema) {
  std::string out;
  out += "{\"nodes\":{";
  bool first = true;
  auto append_props = [&out](const StringSet& props) {
    out += '[';
    bool first_prop = true;
    for (const std::string& p : props) {
      if (!first_prop) out += ',';
      first_prop = false;
      util::append_json_string(out, p);
    }
    out += ']';
  };
  for (const auto& [label, props] : schema.nodes) {
    if (!first) out += ',';
    first = false;
    util::append_json_string(out, label);
    out += ':';
    append_props(props);
  }
  out += "},\"relationships\":{";
  // The flag is shared by both loops; without this reset the first relationship type would be
  // preceded by a comma.
  first = true;
  for (const auto& [type, rel] : schema.relationships) {
    if (!first) out += ',';
    first = false;
    util::append_json_string(out, type);
    out += ':';
    // One pair: the triple; several: an array of triples, each with the
    // type's whole property list.
    const bool several = rel.pair_count() > 1;
    // The extra brackets are what read_relationships looks for when it chooses between one triple
    // and an array of them.
    if (several) out += '[';
    bool first_pair = true;
    for (const auto& [source, target] : rel.pairs()) {
      if (!first_pair) out += ',';
      first_pair = false;
      out += '[';
      util::append_json_string(out, source);
      out += ',';
      util::append_json_string(out, target);
      out += ',';
      append_props(rel.properties);
      out += ']';
    }
    if (several) out += ']';
  }
  out += "}}";
  return out;
}

namespace {

// The schema's shape over the JSON scanner.
class SchemaReader {
 public:
  explicit SchemaReader(std::string_view text) : in_(text) {}

  // Each nested read returns false on failure, and that false passes up through the callbacks to
  // here, where the scanner's error is returned. A partly filled schema is then dropped.
  std::variant<Schema, JsonReadError> read() {
    Schema schema;
    if (!read_schema(schema) || !in_.end()) return in_.error();
    return schema;
  }

 private:
  // An object with "nodes" and "relationships", or an array of the two.
  bool read_schema(Schema& schema) {
    constexpr const char* kWhat = "struct Schema";
    // In the array form position replaces the field names: element 0 is read as the nodes, the
    // next as the relationships.
    if (in_.skip_ws() == '[') {
      return in_.read_seq(
          kWhat,
          [&](size_t n) {
            return n == 0 ? read_nodes(schema.nodes) : read_relationships(schema.relationships);
          },
          [&](size_t n) {
            return in_.fail_late("invalid length " + std::to_string(n) +
                                 ", expected struct Schema with 2 elements");
          },
          2);
    }
    // These live outside the callbacks so that they last from one key to the next; they serve both
    // the duplicate test and the final test for missing fields.
    bool have_nodes = false;
    bool have_rels = false;
    return in_.read_map(
        kWhat,
        [&](const std::string& key) {
          if (key == "nodes" && have_nodes) return in_.fail_late("duplicate field `nodes`");
          if (key == "relationships" && have_rels) {
            return in_.fail_late("duplicate field `relationships`");
          }
          return true;
        },
        [&](std::string&& key) {
          // The assignment is intended: it records that the field was read and also returns the
          // result, so a failed read stops the map. Keys other than the two names are skipped with
          // their values.
          if (key == "nodes") return have_nodes = read_nodes(schema.nodes);
          if (key == "relationships") return have_rels = read_relationships(schema.relationships);
          return in_.skip_value();
        },
        [&] {
          // With both fields absent, the error names `nodes`.
          if (!have_nodes) return in_.fail_late("missing field `nodes`");
          if (!have_rels) return in_.fail_late("missing field `relationships`");
          return true;
        });
  }

  // label -> [property, ...]
  bool read_nodes(StringMap<StringSet>& nodes) {
    return in_.read_map(
        "a map", accept_key,
        [&](std::string&& label) {
          StringSet props;
          if (!read_string_set(props)) return false;
          // A label written twice is accepted, and the later property set replaces the earlier one
          // instead of merging with it.
          nodes[std::move(label)] = std::move(props);
          return true;
        },
        no_check);
  }

  // type -> [source, target, [property, ...]], or an array of such triples
  bool read_relationships(StringMap<RelDef>& rels) {
    return in_.read_map(
        "a map", accept_key,
        [&](std::string&& type) {
          RelDef rel;
          // Looks ahead to choose the form: ["A","B",["p"]] is read as one triple,
          // [["A","B",["p"]],["A","C",[]]] as several.
          if (!(in_.next_is_array_of_arrays() ? read_triples(rel) : read_triple(rel))) return false;
          // As with labels, a repeated type replaces the earlier definition; pairs are merged only
          // within one array of triples.
          rels[std::move(type)] = std::move(rel);
          return true;
        },
        no_check);
  }

  bool read_string_set(StringSet& out) {
    // One buffer serves all elements. The result is a set, so a property listed twice counts once.
    std::string value;
    return in_.read_seq(
        "a sequence",
        [&](size_t) {
          if (!in_.read_string(value)) return false;
          out.insert(value);
          return true;
        },
        no_count_check);
  }

  // A non-empty array of triples: the first gives (source, target), the
  // others more pairs; the properties are the union of all.
  bool read_triples(RelDef& rel) {
    return in_.read_seq(
        "a sequence",
        [&](size_t n) {
          // A fresh RelDef for each triple keeps one triple's properties from leaking into the
          // next before add_triple merges them.
          RelDef triple;
          if (!read_triple(triple)) return false;
          rel.add_triple(std::move(triple), n == 0);
          return true;
        },
        no_count_check);
  }

  bool read_triple(RelDef& rel) {
    return in_.read_seq(
        "a tuple of size 3",
        [&](size_t n) {
          // Every position after 1 would be read as the property list, so this choice relies on
          // the size of 3 given below.
          return n == 0   ? in_.read_string(rel.source)
                 : n == 1 ? in_.read_string(rel.target)
                          : read_string_set(rel.properties);
        },
        [&](size_t n) {
          return in_.fail_late("invalid length " + std::to_string(n) +
                               ", expected a tuple of size 3");
        },
        3);
  }

  // These three accept everything, for maps with free keys and lists of any length.
  static bool accept_key(const std::string&) { return true; }
  static bool no_check() { return true; }
  static bool no_count_check(size_t) { return true; }

  // Shared by all the read methods: each continues where the last one stopped, so they must run in
  // the order of the text.
  util::JsonScanner in_;
};

}  // namespace

std::variant<Schema, JsonReadError> from_json(std::string_view text) {
  return SchemaReader(text).read();
}

}  // namespace graphwarden::schema
