// The variables visible at one point of the semantic walk: each name with
// the labels (node), types (relationship) or nothing it is bound to.
//
// A query binds a handful of names, so the entries sit in one vector and a
// lookup compares names in turn: no hashing and one allocation for the
// lot. A scope that grows past kIndexedFrom names (a generated query may
// bind thousands) keeps a hash index beside the vector from then on, so
// that every operation stays constant time.
//
// Unlike a node-based map, adding a name may move the entries: keep no
// reference or iterator into the scope across an insertion. Erasing moves
// the last entry into the erased one's place; the order of the entries
// carries no meaning.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/schema.h"
#include "util/block_allocator.h"

namespace graphwarden::validator {

class Scope {
 public:
  using Names = BlockVector<std::string>;
  using Entry = std::pair<std::string, Names>;
  using iterator = BlockVector<Entry>::iterator;
  using const_iterator = BlockVector<Entry>::const_iterator;

  // From this many names on, lookups go through the hash index.
  static constexpr size_t kIndexedFrom = 24;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  iterator find(std::string_view name) { return entries_.begin() + position(name); }
  const_iterator find(std::string_view name) const { return entries_.begin() + position(name); }
  bool contains(std::string_view name) const { return position(name) != entries_.size(); }

  // The entry of `name`, added with no names when absent; true when added.
  std::pair<iterator, bool> try_emplace(std::string_view name);
  // Adds `name` bound to `names` unless it is bound already (then nothing
  // changes); true when added.
  std::pair<iterator, bool> emplace(std::string_view name, Names names);
  // Binds `name` to `names`, replacing what it was bound to.
  void insert_or_assign(std::string_view name, Names names);
  // Unbinds `name`; nothing when it is not bound.
  void erase(std::string_view name);
  void clear();

 private:
  // The index of `name` in entries_, or entries_.size() when absent.
  size_t position(std::string_view name) const;
  // Adds an entry known to be absent and returns its index.
  size_t append(std::string_view name, Names names);

  BlockVector<Entry> entries_;
  // Name -> index in entries_, kept while `indexed_`.
  schema::StringMap<size_t> index_;
  bool indexed_ = false;
};

}  // namespace graphwarden::validator
