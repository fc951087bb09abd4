// Box<T>: an exclusively owned heap value with value semantics. Copying a
// Box deep-copies its content, moving steals it. Used for every recursive
// child of the syntax tree so that copy, move, equality and destruction of
// tree types need no hand-written code.
#pragma once

#include <memory>
#include <utility>

namespace graphwarden {

template <typename T>
class Box {
 public:
  Box() : ptr_(std::make_unique<T>()) {}
  Box(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  Box(const T& value) : ptr_(std::make_unique<T>(value)) {}        // NOLINT: implicit by design
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&& other) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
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
  // Takes the heap object out (used by iterative tear-down of deep trees).
  std::unique_ptr<T> release_ptr() { return std::move(ptr_); }

  friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

 private:
  std::unique_ptr<T> ptr_;
};

}  // namespace graphwarden
