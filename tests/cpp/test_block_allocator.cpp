/*
 * Checks that block vectors keep their values while they grow, copy, move and shrink, and that
 * freed blocks go to size-class lists which belong to the freeing thread. The cases that count
 * blocks do so on a fresh thread, because a count read elsewhere would show other lists. Results
 * leave that thread through captured variables and are checked after the join.
 */
#include <doctest/doctest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "util/block_allocator.h"

using graphwarden::BlockVector;
namespace block_detail = graphwarden::block_detail;

namespace {

// Each case runs on a thread of its own, whose lists start empty.
template <typename Fn>
void on_new_thread(Fn&& fn) {
  // The join comes before the return, so callers may capture locals by reference and read what the
  // thread wrote.
  std::thread worker(std::forward<Fn>(fn));
  worker.join();
}

constexpr bool kNoBlocksKept = graphwarden::box_detail::kCachedBlocks == 0;

}  // namespace

// Skipped where no blocks are kept, since the expected counts of 1 would then be impossible.
TEST_CASE("Block vectors round their blocks up to a size class and reuse them" *
          doctest::skip(kNoBlocksKept)) {
  struct Case {
    size_t count;  // of 8-byte elements
    uint32_t kept16, kept64, kept2048;
  };
  // 2 elements fit 16 bytes, 5 to 8 share the 64-byte class, 256 fill the
  // largest class, 257 go past it to the heap.
  const Case cases[] = {{2, 1, 0, 0}, {5, 0, 1, 0}, {8, 0, 1, 0}, {256, 0, 0, 1}, {257, 0, 0, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.count);
    uint32_t kept16 = 0, kept64 = 0, kept2048 = 0, after_reuse = 0;
    bool values_kept = false;
    on_new_thread([&] {
      {
        BlockVector<int64_t> v;
        v.reserve(c.count);
        for (size_t i = 0; i < c.count; ++i) v.push_back(static_cast<int64_t>(i));
      }
      // Read after the inner scope has freed the vector. Lists 0, 2 and 7 are the 16, 64 and
      // 2048-byte classes.
      kept16 = block_detail::ClassLists::cached(0);
      kept64 = block_detail::ClassLists::cached(2);
      kept2048 = block_detail::ClassLists::cached(7);
      // A reused block holds what the new owner writes.
      BlockVector<int64_t> again(c.count, 7);
      // The second vector takes the kept block back, so a count of 1 falls to 0; for 257 elements
      // it was 0 already.
      after_reuse = block_detail::ClassLists::cached(0) + block_detail::ClassLists::cached(2) +
                    block_detail::ClassLists::cached(7);
      values_kept = again.front() == 7 && again.back() == 7;
    });
    CHECK(kept16 == c.kept16);
    CHECK(kept64 == c.kept64);
    CHECK(kept2048 == c.kept2048);
    CHECK(after_reuse == 0);
    CHECK(values_kept);
  }
}

TEST_CASE("Block vectors grow, copy and move with their values intact") {
  BlockVector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back(std::string(30, static_cast<char>('a' + i % 26)));
  BlockVector<std::string> copy = names;
  BlockVector<std::string> moved = std::move(names);
  REQUIRE(copy.size() == 300);
  CHECK(copy == moved);
  CHECK(copy[299] == std::string(30, static_cast<char>('a' + 299 % 26)));
  // Drops the first 290 of 300, so the last element is still the old number 299 after the move to
  // a smaller block.
  moved.erase(moved.begin(), moved.begin() + 290);
  moved.shrink_to_fit();
  CHECK(moved.size() == 10);
  CHECK(moved.back() == copy.back());
}

TEST_CASE("Each size class keeps a bounded number of blocks per thread") {
  const uint32_t limit = block_detail::class_limit(2048);
  CHECK(limit <= graphwarden::box_detail::kCachedBlocks);
  uint32_t kept = 0;
  on_new_thread([&] {
    std::vector<BlockVector<char>> lists(limit + 10);
    // 2000 bytes round up to the 2048-byte class. Clearing frees ten blocks more than the limit,
    // and those must not be kept.
    for (auto& list : lists) list.reserve(2000);
    lists.clear();
    kept = block_detail::ClassLists::cached(7);
  });
  CHECK(kept == limit);
}

TEST_CASE("Block vectors made on one thread may be freed on another, which keeps the blocks" *
          doctest::skip(kNoBlocksKept)) {
  std::vector<BlockVector<int64_t>> made;
  on_new_thread([&made] {
    // Six 8-byte elements take 48 bytes, hence the 64-byte class.
    for (int i = 0; i < 10; ++i) made.emplace_back(BlockVector<int64_t>{1, 2, 3, 4, 5, 6});
  });
  uint32_t kept_by_freer = 0;
  on_new_thread([&] {
    made.clear();
    kept_by_freer = block_detail::ClassLists::cached(2);
  });
  CHECK(kept_by_freer == 10);
}
