// Running deeply recursive work on a thread with a large stack, and the
// bound below which recursion on the current thread must stop.
//
// The parser, the builder and the walks over a syntax tree recurse once per
// level of nesting in the text. Their depth limits are fixed numbers, the
// same on every thread and in every build, so a text that could need more
// stack than the smallest thread we support (256 KiB) is not run on the
// caller's thread at all: it runs on a thread of its own whose stack is
// large enough for the deepest text the limits allow. Address space for such
// a stack is only reserved; pages are touched as the recursion reaches them.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <utility>

namespace graphwarden::util {

// Stack size of the threads that run deep work: room for the recursive
// walks over the deepest tree the limits accept (an operator chain of
// ast::kMaxTreeDepth links). Sanitizer builds take several times the stack
// per frame, and more than their instrumentation lets the stack checks see:
// they get far more room. The space is only reserved; pages are touched as
// the recursion reaches them, so it costs address space, not memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kLargeStackBytes = size_t{1} << 30;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr size_t kLargeStackBytes = size_t{1} << 30;
#else
inline constexpr size_t kLargeStackBytes = size_t{256} << 20;
#endif
#else
inline constexpr size_t kLargeStackBytes = size_t{256} << 20;
#endif

// True on a thread started by run_on_large_stack.
bool on_large_stack();

// Calls `fn` on a new thread with a kLargeStackBytes stack and waits for it;
// exceptions thrown by `fn` are rethrown here. Calls `fn` on this thread
// when already on a large stack, or when no thread can be started (the stack
// checks of the parser and the builder still keep that call from
// overflowing).
template <class F>
auto run_on_large_stack(F&& fn) -> decltype(fn());

// The lowest address a frame may reach before the stack checks stop the
// recursion: `reserve` bytes above the end of this thread's stack.
const char* stack_floor(size_t reserve);

namespace detail {
// Runs `body(arg)` on a large-stack thread; false when none could be started.
bool start_large_stack_thread(void (*body)(void*), void* arg);
}  // namespace detail

template <class F>
auto run_on_large_stack(F&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (on_large_stack()) return fn();
  struct Job {
    F* fn;
    std::optional<R> result;
    std::exception_ptr error;
  } job{&fn, std::nullopt, nullptr};
  auto body = [](void* arg) {
    auto* j = static_cast<Job*>(arg);
    try {
      j->result.emplace((*j->fn)());
    } catch (...) {
      j->error = std::current_exception();
    }
  };
  if (!detail::start_large_stack_thread(body, &job)) return fn();
  if (job.error) std::rethrow_exception(job.error);
  return std::move(*job.result);
}

}  // namespace graphwarden::util
