#include "validator/semantic/scope.h"

#include <cstring>

namespace graphwarden::validator {

size_t Scope::position(std::string_view name) const {
  if (indexed_) {
    auto it = index_.find(name);
    return it == index_.end() ? entries_.size() : it->second;
  }
  // Names are short and mostly differ in length or first byte: those are
  // compared before the rest of the bytes.
  const size_t size = name.size();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string& entry = entries_[i].first;
    if (entry.size() != size) continue;
    if (size == 0) return i;
    if (entry[0] == name[0] &&
        (size == 1 || std::memcmp(entry.data() + 1, name.data() + 1, size - 1) == 0)) {
      return i;
    }
  }
  return entries_.size();
}

size_t Scope::append(std::string_view name, Names names) {
  // Most queries bind fewer names than this: one allocation for all.
  if (entries_.capacity() == 0) entries_.reserve(8);
  const size_t at = entries_.size();
  entries_.emplace_back(std::string(name), std::move(names));
  if (indexed_) {
    index_.emplace(entries_[at].first, at);
  } else if (entries_.size() >= kIndexedFrom) {
    index_.reserve(entries_.size() * 2);
    for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
    indexed_ = true;
  }
  return at;
}

std::pair<Scope::iterator, bool> Scope::try_emplace(std::string_view name) {
  const size_t at = position(name);
  if (at != entries_.size()) return {entries_.begin() + at, false};
  // Appending may move the entries: the iterator is taken after it.
  const size_t added = append(name, {});
  return {entries_.begin() + added, true};
}

std::pair<Scope::iterator, bool> Scope::emplace(std::string_view name, Names names) {
  const size_t at = position(name);
  if (at != entries_.size()) return {entries_.begin() + at, false};
  const size_t added = append(name, std::move(names));
  return {entries_.begin() + added, true};
}

void Scope::insert_or_assign(std::string_view name, Names names) {
  const size_t at = position(name);
  if (at != entries_.size()) {
    entries_[at].second = std::move(names);
  } else {
    append(name, std::move(names));
  }
}

void Scope::erase(std::string_view name) {
  const size_t at = position(name);
  if (at == entries_.size()) return;
  // `name` may view the entry itself: it is not read after this.
  if (indexed_) index_.erase(index_.find(entries_[at].first));
  const size_t last = entries_.size() - 1;
  if (at != last) {
    entries_[at] = std::move(entries_[last]);
    if (indexed_) index_.find(entries_[at].first)->second = at;
  }
  entries_.pop_back();
}

void Scope::clear() {
  entries_.clear();
  index_.clear();
  indexed_ = false;
}

}  // namespace graphwarden::validator
