#include <doctest/doctest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "util/box.h"
#include "util/result.h"

using graphwarden::Box;
using graphwarden::CypherError;
using graphwarden::Result;

TEST_CASE("CypherError text form carries the kind's prefix") {
  CHECK(CypherError(CypherError::Kind::Parse, "x").to_string() == "Parse error: x");
  CHECK(CypherError(CypherError::Kind::Semantic, "x").to_string() == "Semantic error: x");
  CHECK(CypherError(CypherError::Kind::Generator, "x").to_string() == "Generator error: x");
}

TEST_CASE("Result holds a value or an error and chains with and_then") {
  Result<int> ok = 2;
  Result<int> bad = CypherError::parse("no");
  CHECK(ok.has_value());
  CHECK_FALSE(bad.has_value());
  auto doubled =
      std::move(ok).and_then([](int v) -> Result<std::string> { return std::to_string(v * 2); });
  CHECK(doubled.value() == "4");
  auto passed =
      std::move(bad).and_then([](int v) -> Result<std::string> { return std::to_string(v); });
  CHECK(passed.error().message() == "no");
}

TEST_CASE("Box copies deeply") {
  Box<std::string> a(std::string("x"));
  Box<std::string> b = a;
  *b = "y";
  CHECK(*a == "x");
  CHECK(*b == "y");
}

namespace {

// Boxes of one size share one cache; a struct of its own keeps these tests
// apart from the boxes the rest of the suite makes.
struct Cached {
  std::string text;
  int64_t number = 0;
  char pad[40] = {};
  bool operator==(const Cached& o) const { return text == o.text && number == o.number; }
};
using Cache = graphwarden::box_detail::BlockCache<sizeof(Cached), alignof(Cached)>;
// The sanitizer build keeps no blocks (every block goes back to the heap at
// once); the bound test below holds there too.
constexpr bool kNoBlocksKept = graphwarden::box_detail::kCachedBlocks == 0;

}  // namespace

TEST_CASE("Box blocks are kept per thread and reused with fresh values" *
          doctest::skip(kNoBlocksKept)) {
  const uint32_t before = Cache::cached();
  std::vector<Box<Cached>> boxes;
  for (int i = 0; i < 5; ++i) {
    boxes.emplace_back(Cached{std::string(40, static_cast<char>('a' + i)), i});
  }
  boxes.clear();
  CHECK(Cache::cached() == before + 5);
  // A reused block holds exactly the new value, whatever the freed one held.
  Box<Cached> reused(Cached{"short", 7});
  Box<Cached> fresh;
  CHECK(Cache::cached() == before + 3);
  CHECK(*reused == Cached{"short", 7});
  CHECK(*fresh == Cached{});
  Box<Cached> copy = reused;
  copy->text = "changed";
  CHECK(reused->text == "short");
}

TEST_CASE("Box blocks freed beyond the cache's bound go back to the heap") {
  { std::vector<Box<Cached>> boxes(graphwarden::box_detail::kCachedBlocks + 100); }
  CHECK(Cache::cached() == graphwarden::box_detail::kCachedBlocks);
  // Taking them all again empties the list, then new blocks are allocated.
  std::vector<Box<Cached>> again(graphwarden::box_detail::kCachedBlocks + 1);
  CHECK(Cache::cached() == 0);
  for (size_t i = 0; i < again.size(); ++i) again[i]->number = static_cast<int64_t>(i);
  CHECK(again.back()->number == static_cast<int64_t>(graphwarden::box_detail::kCachedBlocks));
}

TEST_CASE("Boxes made on one thread may be freed on another, which keeps the blocks" *
          doctest::skip(kNoBlocksKept)) {
  std::vector<Box<Cached>> made;
  std::thread maker([&made] {
    for (int i = 0; i < 10; ++i) made.emplace_back(Cached{"from the maker", i});
  });
  maker.join();
  uint32_t kept_by_freer = 0;
  uint32_t left_after_reuse = 0;
  std::string reused_text;
  std::thread freer([&] {
    made.clear();
    kept_by_freer = Cache::cached();
    // The blocks serve new boxes here; the rest are freed when the thread ends.
    Box<Cached> one(Cached{"reused", 1});
    left_after_reuse = Cache::cached();
    reused_text = one->text;
  });
  freer.join();
  CHECK(kept_by_freer == 10);
  CHECK(left_after_reuse == 9);
  CHECK(reused_text == "reused");
}
