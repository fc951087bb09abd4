/*
 * Runs a callback on a pthread with a kLargeStackBytes stack and blocks until it ends. The new
 * thread sets its own thread-local flag before the callback, so nested requests can tell they need
 * no further thread. Stack bounds are cached per thread and feed the recursion floor.
 */
#include "util/large_stack.h"

#include <pthread.h>

namespace graphwarden::util {
namespace {

thread_local bool t_large_stack = false;

// The lowest address of this thread's stack, found once per thread.
struct StackBounds {
  const char* low = nullptr;
  bool known = false;
};
thread_local StackBounds t_bounds;

const StackBounds& bounds() {
  if (!t_bounds.known) {
    // Set before the lookup, so a failed one is not retried and low stays null on this thread.
    t_bounds.known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0)
        t_bounds.low = static_cast<const char*>(addr);
      pthread_attr_destroy(&attr);
    }
  }
  return t_bounds;
}

struct Start {
  void (*body)(void*);
  void* arg;
};

void* thread_main(void* arg) {
  const auto* start = static_cast<const Start*>(arg);
  t_large_stack = true;
  start->body(start->arg);
  return nullptr;
}

}  // namespace

bool on_large_stack() { return t_large_stack; }

const char* stack_floor(size_t reserve) {
  const StackBounds& b = bounds();
  // Null means the bounds are unknown, not a floor at address zero.
  if (b.low == nullptr) return nullptr;
  return b.low + reserve;
}

namespace detail {

bool start_large_stack_thread(void (*body)(void*), void* arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  Start start{body, arg};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kLargeStackBytes) == 0 &&
                       pthread_create(&thread, &attr, thread_main, &start) == 0;
  pthread_attr_destroy(&attr);
  // The thread reads start and arg from the caller's frames, so neither may unwind before this
  // join.
  if (started) pthread_join(thread, nullptr);
  return started;
}

}  // namespace detail
}  // namespace graphwarden::util
