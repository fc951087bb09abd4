// Box<T>: an exclusively owned heap value with value semantics. Copying a
// Box deep-copies its content, moving steals it. Used for every recursive
// child of the syntax tree so that copy, move, equality and destruction of
// tree types need no hand-written code.
//
// Memory. A syntax tree holds a few boxes per query and is built and torn
// down once per check, so the blocks of boxes are kept for reuse: each
// thread keeps the blocks it freed in a list per block size (at most
// kCachedBlocks of each) and takes new boxes from there first. Every block
// comes from the global operator new and goes back to it, so a tree may be
// destroyed on any thread: its blocks join that thread's lists, or go back
// to the heap once the lists are full. When a thread ends, its lists are
// emptied; boxes freed after that (by other objects of the thread that are
// destroyed later) go straight back to the heap. Under AddressSanitizer no
// block is kept: each goes back to the heap at once, so that the sanitizer
// reports every use after free and every leak as it would without the
// lists (a block kept poisoned would hide the blocks it links to from the
// leak checker, which reads no poisoned memory).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define GW_BOX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GW_BOX_SANITIZED 1
#endif
#endif

namespace graphwarden {

namespace box_detail {

// Freed blocks a thread keeps of each size.
#if defined(GW_BOX_SANITIZED)
inline constexpr uint32_t kCachedBlocks = 0;
#else
inline constexpr uint32_t kCachedBlocks = 1024;
#endif

// The per-thread list of free blocks of `Size` bytes aligned to `Align`.
template <size_t Size, size_t Align>
class BlockCache {
  struct Block {
    Block* next;
  };

 public:
  static constexpr size_t kSize = std::max(Size, sizeof(Block));
  static constexpr size_t kAlign = std::max(Align, alignof(Block));

  // A block of kSize bytes, from the list when it has one.
  static void* take() {
    List& list = list_;
    if (list.head == nullptr) return allocate();
    Block* block = list.head;
    list.head = block->next;
    --list.count;
    return block;
  }

  // Takes back a block that take() gave (on this thread or another).
  static void give(void* p) noexcept {
    List& list = list_;
    if (list.count == kCachedBlocks || list.state == State::Closed) {
      deallocate(p);
      return;
    }
    if (list.state == State::Unused) open(list);
    list.head = ::new (p) Block{list.head};
    ++list.count;
  }

  // The number of blocks this thread keeps now.
  static uint32_t cached() { return list_.count; }

 private:
  enum class State : uint8_t { Unused, Open, Closed };
  // Trivially destructible, so that it stays readable while the thread's
  // other objects are destroyed.
  struct List {
    Block* head = nullptr;
    uint32_t count = 0;
    State state = State::Unused;
  };
  // Empties the list when the thread ends.
  struct Drain {
    Drain() = default;
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    ~Drain() {
      List& list = list_;
      list.state = State::Closed;
      while (list.head != nullptr) {
        Block* block = list.head;
        list.head = block->next;
        deallocate(block);
      }
      list.count = 0;
    }
  };

  static void open(List& list) noexcept {
    static thread_local Drain drain;
    (void)drain;
    list.state = State::Open;
  }

  static void* allocate() {
    if constexpr (kAlign > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      return ::operator new(kSize, std::align_val_t(kAlign));
    } else {
      return ::operator new(kSize);
    }
  }
  static void deallocate(void* p) noexcept {
    if constexpr (kAlign > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete(p, std::align_val_t(kAlign));
    } else {
      ::operator delete(p);
    }
  }

  static inline thread_local List list_;
};

}  // namespace box_detail

template <typename T>
class Box {
  // Destroys the value and hands its block back.
  struct Release {
    void operator()(T* p) const noexcept {
      p->~T();
      box_detail::BlockCache<sizeof(T), alignof(T)>::give(p);
    }
  };

 public:
  // Sole owner of a box's value taken out of the box.
  using Owner = std::unique_ptr<T, Release>;

  Box() : ptr_(make()) {}
  Box(T&& value) : ptr_(make(std::move(value))) {}  // NOLINT: implicit by design
  Box(const T& value) : ptr_(make(value)) {}        // NOLINT: implicit by design
  Box(const Box& other) : ptr_(make(*other.ptr_)) {}
  Box(Box&& other) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = make(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&& other) noexcept = default;
  ~Box() = default;

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  T* get() { return ptr_.get(); }
  const T* get() const { return ptr_.get(); }

  // A moved-from Box is empty; only destruction and assignment are valid then.
  bool empty() const { return ptr_ == nullptr; }
  // Takes the value out (used by iterative tear-down of deep trees).
  Owner release_ptr() { return std::move(ptr_); }

  friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

 private:
  template <typename... Args>
  static Owner make(Args&&... args) {
    using Cache = box_detail::BlockCache<sizeof(T), alignof(T)>;
    void* block = Cache::take();
    try {
      return Owner(::new (block) T(std::forward<Args>(args)...));
    } catch (...) {
      Cache::give(block);
      throw;
    }
  }

  Owner ptr_;
};

}  // namespace graphwarden
