// BlockAllocator<T>: a stateless allocator for the syntax tree's containers
// that draws blocks from the same kind of per-thread lists as Box (see
// util/box.h), one list per size class. A request is rounded up to the next
// class (16 bytes to 2 KiB, powers of two); larger requests and types
// aligned beyond the default go to the global operator new directly. The
// rules are those of Box: a block may be freed on any thread, a thread's
// lists are emptied when it ends, and under AddressSanitizer no block is
// kept. Each class keeps at most about 128 KiB of blocks per thread (and no
// more than Box's count per list), so the lists stay bounded whatever the
// queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "util/box.h"

namespace graphwarden {

namespace block_detail {

inline constexpr size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
inline constexpr size_t kLargestClass = 2048;

// Blocks kept per thread for a class of `size` bytes.
constexpr uint32_t class_limit(size_t size) {
  if (box_detail::kCachedBlocks == 0) return 0;
  const size_t by_bytes = (size_t{128} << 10) / size;
  const size_t limit = by_bytes < box_detail::kCachedBlocks ? by_bytes : box_detail::kCachedBlocks;
  return static_cast<uint32_t>(limit);
}

template <size_t Size>
using ClassCache = box_detail::BlockCache<Size, kAlign, class_limit(Size)>;

// Calls `fn` with the cache of the class that holds `bytes` (at most
// kLargestClass).
template <typename Fn>
inline decltype(auto) with_class(size_t bytes, Fn&& fn) {
  if (bytes <= 16) return fn(ClassCache<16>{});
  if (bytes <= 32) return fn(ClassCache<32>{});
  if (bytes <= 64) return fn(ClassCache<64>{});
  if (bytes <= 128) return fn(ClassCache<128>{});
  if (bytes <= 256) return fn(ClassCache<256>{});
  if (bytes <= 512) return fn(ClassCache<512>{});
  if (bytes <= 1024) return fn(ClassCache<1024>{});
  return fn(ClassCache<2048>{});
}

inline void* take(size_t bytes) {
  if (bytes > kLargestClass) return ::operator new(bytes);
  return with_class(bytes, [](auto cache) { return decltype(cache)::take(); });
}

inline void give(void* p, size_t bytes) noexcept {
  if (bytes > kLargestClass) {
    ::operator delete(p);
    return;
  }
  with_class(bytes, [p](auto cache) { decltype(cache)::give(p); });
}

}  // namespace block_detail

template <typename T>
class BlockAllocator {
 public:
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  BlockAllocator() noexcept = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  T* allocate(size_t n) {
    if constexpr (alignof(T) > block_detail::kAlign) {
      return std::allocator<T>().allocate(n);
    } else {
      if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
      return static_cast<T*>(block_detail::take(n * sizeof(T)));
    }
  }
  void deallocate(T* p, size_t n) noexcept {
    if constexpr (alignof(T) > block_detail::kAlign) {
      std::allocator<T>().deallocate(p, n);
    } else {
      block_detail::give(p, n * sizeof(T));
    }
  }

  template <typename U>
  friend bool operator==(const BlockAllocator&, const BlockAllocator<U>&) noexcept {
    return true;
  }
};

// A vector whose blocks come from the per-thread lists.
template <typename T>
using BlockVector = std::vector<T, BlockAllocator<T>>;

}  // namespace graphwarden
