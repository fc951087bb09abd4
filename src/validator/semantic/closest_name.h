// The closest declared name to a misspelt one: the candidates of one list
// (labels, relationship types, one label's properties) lower-cased once and
// grouped by length, so that a lookup computes distances only to the
// candidates whose length could be near enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schema/schema.h"

namespace graphwarden::validator {

// Candidates further away than this are no suggestion.
inline constexpr size_t kMaxSuggestionDistance = 3;

// Levenshtein distance over bytes, or kMaxSuggestionDistance + 1 when it
// exceeds kMaxSuggestionDistance.
size_t bounded_distance(std::string_view a, std::string_view b);

class NameIndex {
 public:
  NameIndex() = default;
  // `names` in the order that settles ties (the first wins); the views must
  // outlive the index.
  explicit NameIndex(const std::vector<std::string_view>& names);

  // The candidate whose lower-case form is nearest to the lower-case form
  // of `name` (at most kMaxSuggestionDistance bytes away), the first of
  // equally near ones; the candidate as given. Adds the number of distances
  // it computed to *computations when that is not null.
  // Candidates that cannot be near enough by the bytes they hold are passed
  // over without computing a distance.
  std::optional<std::string_view> closest(std::string_view name,
                                          uint64_t* computations = nullptr) const;

  size_t size() const { return entries_.size(); }
  // The candidates as given, in the order given.
  std::vector<std::string_view> names() const;

 private:
  struct Entry {
    std::string lowered;
    uint64_t bytes;  // which byte values (modulo 64) `lowered` holds
    uint32_t order;  // position in the list given
    std::string_view name;
  };
  std::vector<Entry> entries_;  // by lowered length, then order
};

// Every candidate list of a schema, made once per schema. Views borrow from
// the schema, which must outlive this and keep its entries in place (a moved
// Schema does).
class SchemaNames {
 public:
  explicit SchemaNames(const schema::Schema& schema);

  const NameIndex& labels() const { return labels_; }
  const NameIndex& rel_types() const { return rel_types_; }
  // The properties of a declared label or type; an empty index otherwise.
  const NameIndex& node_properties(std::string_view label) const;
  const NameIndex& rel_properties(std::string_view rel_type) const;

 private:
  NameIndex labels_;
  NameIndex rel_types_;
  schema::StringMap<NameIndex> node_properties_;
  schema::StringMap<NameIndex> rel_properties_;
  NameIndex none_;
};

}  // namespace graphwarden::validator
