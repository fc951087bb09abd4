// The scope of the semantic walk against a plain ordered map: the same
// bindings after any sequence of binds, rebinds and unbinds, on both sides
// of the size from which it keeps a hash index, and copies independent of
// their source.
#include <doctest/doctest.h>

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "validator/semantic/scope.h"

namespace {

using graphwarden::validator::Scope;
using Model = std::map<std::string, Scope::Names>;

// Every binding of the scope, each name once, as an ordered map.
Model contents(const Scope& scope) {
  Model out;
  for (const auto& [name, names] : scope) {
    CHECK(out.count(name) == 0);
    out[name] = names;
  }
  return out;
}

void check_same(const Scope& scope, const Model& model, const std::vector<std::string>& names) {
  CHECK(scope.size() == model.size());
  CHECK(contents(scope) == model);
  // Lookups agree for bound and unbound names alike.
  for (const std::string& name : names) {
    auto it = scope.find(name);
    auto expected = model.find(name);
    REQUIRE((it != scope.end()) == (expected != model.end()));
    if (it != scope.end()) CHECK(it->second == expected->second);
  }
}

TEST_CASE("the scope binds as a map does, below and above its indexed size") {
  // Pool sizes below and well above the size from which the scope is indexed.
  for (size_t pool : {size_t{5}, Scope::kIndexedFrom - 1, Scope::kIndexedFrom * 3}) {
    CAPTURE(pool);
    std::vector<std::string> names;
    // Short names and names too long for a string's inline buffer.
    for (size_t i = 0; i < pool; ++i) {
      names.push_back(i % 2 ? "v" + std::to_string(i) : "a_rather_long_name_" + std::to_string(i));
    }
    // Names of one length and first byte ("v1", "v3", ...) are told apart by
    // their other bytes; the empty name and a one-byte name by length alone.
    names[0] = "";
    names[2] = "v";
    std::mt19937 rng(static_cast<unsigned>(pool));
    Scope scope;
    Model model;
    for (int step = 0; step < 4000; ++step) {
      const std::string& name = names[rng() % names.size()];
      const Scope::Names list{"L" + std::to_string(rng() % 3)};
      switch (rng() % 7) {
        case 0:
        case 1: {  // bind if unbound
          const bool added = scope.try_emplace(name).second;
          CHECK(added == model.emplace(name, Scope::Names{}).second);
          break;
        }
        case 2: {
          const bool added = scope.emplace(name, list).second;
          CHECK(added == model.emplace(name, list).second);
          break;
        }
        case 3:
          scope.insert_or_assign(name, list);
          model[name] = list;
          break;
        case 4:
        case 5:
          scope.erase(name);
          model.erase(name);
          break;
        default:
          // Rarely empty it, so that it grows past the indexed size again.
          if (rng() % 40 == 0) {
            scope.clear();
            model.clear();
          }
          break;
      }
      if (step % 97 == 0) check_same(scope, model, names);
    }
    check_same(scope, model, names);

    // A copy is a scope of its own.
    Scope copy = scope;
    Model copy_model = model;
    for (size_t i = 0; i < names.size(); i += 2) {
      copy.erase(names[i]);
      copy_model.erase(names[i]);
    }
    copy.insert_or_assign("fresh", {"X"});
    copy_model["fresh"] = {"X"};
    check_same(copy, copy_model, names);
    check_same(scope, model, names);
  }
}

TEST_CASE("erasing a name through a view of its own entry") {
  Scope scope;
  for (int i = 0; i < 40; ++i)
    scope.try_emplace("name_long_enough_to_live_on_the_heap_" + std::to_string(i));
  // The name viewed is the entry's own string, which the erase overwrites.
  scope.erase(scope.begin()->first);
  CHECK(scope.size() == 39);
  CHECK(scope.find("name_long_enough_to_live_on_the_heap_0") == scope.end());
  CHECK(scope.find("name_long_enough_to_live_on_the_heap_39") != scope.end());
}

TEST_CASE("the entry returned by an insertion is the one added, also when the entries move") {
  Scope scope;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "n" + std::to_string(i);
    // Every insertion that outgrows the capacity moves the entries.
    auto [added, inserted] = i % 2 == 0 ? scope.try_emplace(name) : scope.emplace(name, {"L"});
    REQUIRE(inserted);
    CHECK(added->first == name);
    added->second.push_back("M");
    CHECK(scope.find(name)->second.back() == "M");
  }
}

}  // namespace
