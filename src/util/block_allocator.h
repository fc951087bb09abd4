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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "util/box.h"

namespace graphwarden {

namespace block_detail {

inline constexpr size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
inline constexpr size_t kClasses = 8;  // 16 bytes to 2 KiB
inline constexpr size_t kLargestClass = size_t{16} << (kClasses - 1);

constexpr size_t class_size(size_t index) { return size_t{16} << index; }

// Blocks kept per thread for a class of `size` bytes.
constexpr uint32_t class_limit(size_t size) {
  if (box_detail::kCachedBlocks == 0) return 0;
  const size_t by_bytes = (size_t{128} << 10) / size;
  const size_t limit = by_bytes < box_detail::kCachedBlocks ? by_bytes : box_detail::kCachedBlocks;
  return static_cast<uint32_t>(limit);
}

// The class of a request of `bytes` (1 to kLargestClass).
inline size_t class_of(size_t bytes) {
  return static_cast<size_t>(std::bit_width((bytes - 1) | 15)) - 4;
}

struct FreeBlock {
  FreeBlock* next;
};
struct FreeList {
  FreeBlock* head = nullptr;
  uint32_t count = 0;
};
enum class ListState : uint8_t { Unused, Open, Closed };
// Trivially destructible, so that it stays readable while the thread's
// other objects are destroyed.
struct ThreadLists {
  FreeList lists[kClasses] = {};
  ListState state = ListState::Unused;
};

// The free blocks of every class, per thread, in one object so that a
// request finds its list with one thread-local access.
class ClassLists {
  using Block = FreeBlock;
  using List = FreeList;
  using State = ListState;
  using Lists = ThreadLists;
  // Empties the lists when the thread ends.
  struct Drain {
    Drain() = default;
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    ~Drain() {
      Lists& all = lists_;
      all.state = State::Closed;
      for (List& list : all.lists) {
        while (list.head != nullptr) {
          Block* block = list.head;
          list.head = block->next;
          ::operator delete(block);
        }
        list.count = 0;
      }
    }
  };
  static constexpr uint32_t kLimits[kClasses] = {
      class_limit(class_size(0)), class_limit(class_size(1)), class_limit(class_size(2)),
      class_limit(class_size(3)), class_limit(class_size(4)), class_limit(class_size(5)),
      class_limit(class_size(6)), class_limit(class_size(7))};

 public:
  // A block of the class `index`, from the list when it has one.
  static void* take(size_t index) {
    List& list = lists_.lists[index];
    if (list.head == nullptr) return ::operator new(class_size(index));
    Block* block = list.head;
    list.head = block->next;
    --list.count;
    return block;
  }

  // Takes back a block of the class `index` that take() gave (on this
  // thread or another).
  static void give(void* p, size_t index) noexcept {
    Lists& all = lists_;
    List& list = all.lists[index];
    if (list.count >= kLimits[index] || all.state != State::Open) {
      if (all.state == State::Unused && kLimits[index] > 0) {
        open(all);
      } else {
        ::operator delete(p);
        return;
      }
    }
    list.head = ::new (p) Block{list.head};
    ++list.count;
  }

  // The number of blocks of the class `index` this thread keeps now.
  static uint32_t cached(size_t index) { return lists_.lists[index].count; }

 private:
  static void open(Lists& all) noexcept {
    static thread_local Drain drain;
    (void)drain;
    all.state = State::Open;
  }

  static inline thread_local Lists lists_;
};

inline void* take(size_t bytes) {
  if (bytes > kLargestClass) return ::operator new(bytes);
  return ClassLists::take(class_of(bytes));
}

inline void give(void* p, size_t bytes) noexcept {
  if (bytes > kLargestClass) {
    ::operator delete(p);
    return;
  }
  ClassLists::give(p, class_of(bytes));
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
