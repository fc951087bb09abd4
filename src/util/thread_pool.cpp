#include "util/thread_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GW_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GW_SANITIZED_BUILD 1
#endif
#endif

namespace graphwarden::util {
namespace {

std::atomic<ThreadPool*> g_pool{nullptr};
std::mutex g_create_mutex;

// fork() copies only the calling thread: the child must not use the
// parent's workers, and the creation mutex must not be held by a thread that
// does not exist there.
void before_fork() { g_create_mutex.lock(); }
void after_fork_in_parent() { g_create_mutex.unlock(); }
void after_fork_in_child() {
  // The old pool (and whatever its mutex held) is abandoned, not freed.
  g_pool.store(nullptr, std::memory_order_relaxed);
  g_create_mutex.unlock();
}

}  // namespace

// The calls of one job. It is owned by its Job; every worker that holds a
// ticket for it has finished with it before the Job lets it go.
struct ThreadPool::Job::Batch {
  const std::function<void(size_t)>* fn = nullptr;
  size_t n = 0;
  // Indices are claimed a run of `grain` at a time: threads that took
  // turns index by index would pass the counter's cache line, and the
  // lines of neighbouring outputs, back and forth on every call.
  size_t grain = 1;
  alignas(64) std::atomic<size_t> next{0};
  std::atomic<bool> dropped{false};  // no further call begins once set
  std::mutex mutex;
  std::condition_variable done;
  size_t tickets = 0;  // workers still holding a ticket, under `mutex`
  std::exception_ptr error;

  // Claims runs of indices until none is left.
  void run() {
    for (;;) {
      size_t i = next.fetch_add(grain, std::memory_order_relaxed);
      if (i >= n) return;
      const size_t end = std::min(n, i + grain);
      for (; i < end; ++i) {
        if (dropped.load(std::memory_order_relaxed)) return;
        try {
          (*fn)(i);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex);
          if (!error) error = std::current_exception();
        }
      }
    }
  }
};

struct ThreadPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job::Batch*> tickets;

  void work() {
    for (;;) {
      Job::Batch* batch;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return !tickets.empty(); });
        batch = tickets.front();
        tickets.pop_front();
      }
      batch->run();
      std::lock_guard<std::mutex> lock(batch->mutex);
      // Notified under the lock: the caller may destroy the batch as soon
      // as it sees the count reach zero.
      if (--batch->tickets == 0) batch->done.notify_all();
    }
  }
};

size_t available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<size_t>(count);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? hw : 1;
}

namespace {

// The C++ runtime allocates a thread's exception storage on first use (in
// thread-local data of a library loaded after the thread started), and glibc
// aborts the process when that allocation fails: under a memory limit the
// first exception on a thread (a bad_alloc, say) would end the process
// instead of being reported. Every thread that runs work touches the storage
// before the work can use up the memory: workers when they start, callers
// when they submit.
void touch_exception_storage() {
  // The runtime declares the function pure: only a use of the result keeps
  // the call.
  static std::atomic<int> sink{0};
  sink.store(std::uncaught_exceptions(), std::memory_order_relaxed);
}

// glibc gives each thread that allocates a heap of its own, and makes that
// heap's pages usable as it grows, one mprotect() call per step; each call
// holds the process's memory map against the page faults of every other
// thread. Results that outlive the calls that made them (a batch keeps all
// of its results) would grow a worker's heap thousands of times, step by
// step. A worker makes the first part of its heap usable once, when it
// starts. The allocations taken and given back here touch one page each and
// keep none: glibc returns the pages when it trims the heap, and the room
// stays usable.
void widen_heap() {
#if defined(__GLIBC__) && !defined(GW_SANITIZED_BUILD)
  constexpr size_t kPiece = size_t{96} << 10;  // below the size malloc maps on its own
  constexpr size_t kPieces = 320;              // 30 MiB
  std::array<void*, kPieces> pieces{};
  for (void*& piece : pieces) {
    piece = std::malloc(kPiece);
    // Kept from the optimiser, which may drop an allocation nothing reads.
    asm volatile("" : : "r"(piece) : "memory");
  }
  for (void* piece : pieces) std::free(piece);
#endif
}

void* worker_main(void* state) {
  touch_exception_storage();
  widen_heap();
  static_cast<ThreadPool::State*>(state)->work();
  return nullptr;
}

// Starts one detached worker with the explicit stack size. False when the
// system refuses a thread.
bool start_worker(ThreadPool::State* state) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, kWorkerStackSize) == 0 &&
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
  pthread_t thread;
  ok = ok && pthread_create(&thread, &attr, worker_main, state) == 0;
  pthread_attr_destroy(&attr);
  return ok;
}

}  // namespace

ThreadPool::ThreadPool(size_t workers) : state_(new State), workers_(0) {
  for (size_t i = 0; i < workers; ++i) {
    if (!start_worker(state_)) break;  // run with the workers we got; callers always take part too
    ++workers_;
  }
}

ThreadPool& ThreadPool::instance() {
  ThreadPool* pool = g_pool.load(std::memory_order_acquire);
  if (pool) return *pool;
  std::lock_guard<std::mutex> lock(g_create_mutex);
  pool = g_pool.load(std::memory_order_relaxed);
  if (!pool) {
    static bool registered = false;
    if (!registered) {
      pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
      registered = true;
    }
    // Never deleted: detached workers may still be waiting on its state.
    pool = new ThreadPool(available_cpus());
    g_pool.store(pool, std::memory_order_release);
  }
  return *pool;
}

ThreadPool::Job ThreadPool::launch(size_t n, const std::function<void(size_t)>& fn,
                                   size_t tickets) {
  touch_exception_storage();
  auto batch = std::make_unique<Job::Batch>();
  batch->fn = &fn;
  batch->n = n;
  tickets = std::min(tickets, n);
  // Small enough that every thread, the caller included, gets several runs
  // and finishes about when the others do.
  constexpr size_t kRunsPerThread = 8;
  constexpr size_t kMaxGrain = 32;
  batch->grain = std::clamp(n / ((tickets + 1) * kRunsPerThread), size_t{1}, kMaxGrain);
  if (tickets > 0) {
    batch->tickets = tickets;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      for (size_t i = 0; i < tickets; ++i) state_->tickets.push_back(batch.get());
    }
    if (tickets == 1) {
      state_->wake.notify_one();
    } else {
      state_->wake.notify_all();
    }
  }
  return Job(state_, std::move(batch), tickets);
}

void ThreadPool::parallel_for(size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  // The caller works at once, so one ticket fewer than indices suffices.
  launch(n, fn, std::min(workers_, n - 1)).wait();
}

ThreadPool::Job ThreadPool::start(size_t n, const std::function<void(size_t)>& fn) {
  // The caller joins only later: every worker may take part.
  return launch(n, fn, workers_);
}

ThreadPool::Job::Job(State* state, std::unique_ptr<Batch> batch, size_t tickets)
    : state_(state), batch_(std::move(batch)), tickets_(tickets) {}

ThreadPool::Job::Job(Job&& other) noexcept
    : state_(other.state_), batch_(std::move(other.batch_)), tickets_(other.tickets_) {}

void ThreadPool::Job::withdraw_and_wait() {
  Batch& batch = *batch_;
  if (tickets_ > 0) {
    // Tickets no worker has taken yet would only make this wait for a
    // worker busy elsewhere: every index is claimed (or none will be).
    // Withdraw them.
    size_t withdrawn = 0;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      auto& queue = state_->tickets;
      auto end = std::remove(queue.begin(), queue.end(), &batch);
      withdrawn = static_cast<size_t>(queue.end() - end);
      queue.erase(end, queue.end());
    }
    std::lock_guard<std::mutex> lock(batch.mutex);
    batch.tickets -= withdrawn;
  }
  std::unique_lock<std::mutex> lock(batch.mutex);
  batch.done.wait(lock, [&] { return batch.tickets == 0; });
}

void ThreadPool::Job::wait() {
  // The caller works too, so the job progresses even when every worker is
  // busy with other jobs (or could not be started).
  batch_->run();
  withdraw_and_wait();
  finish();
}

void ThreadPool::Job::wait_for_workers() {
  // Without a ticket no worker comes.
  if (tickets_ == 0) return wait();
  // Every worker holding a ticket claims indices until none is left, so
  // when the last ticket is given back every call has ended.
  {
    std::unique_lock<std::mutex> lock(batch_->mutex);
    batch_->done.wait(lock, [&] { return batch_->tickets == 0; });
  }
  finish();
}

void ThreadPool::Job::finish() {
  std::exception_ptr error = std::move(batch_->error);
  batch_.reset();
  if (error) std::rethrow_exception(error);
}

ThreadPool::Job::~Job() {
  if (!batch_) return;
  // Indices not yet claimed are never claimed now, and the runs already
  // claimed stop after their current call.
  batch_->dropped.store(true, std::memory_order_relaxed);
  batch_->next.store(batch_->n, std::memory_order_relaxed);
  withdraw_and_wait();
}

void SliceSizer::measured(size_t count, std::chrono::steady_clock::duration time) {
  using Clock = std::chrono::steady_clock;
  const auto took = std::max(time, Clock::duration(1));
  const double rate = static_cast<double>(count) / static_cast<double>(took.count());
  const double wanted =
      rate * static_cast<double>(std::chrono::duration_cast<Clock::duration>(target_).count());
  next_ = std::clamp(static_cast<size_t>(wanted), size_t{1}, std::max(count, size_t{1}) * 4);
}

}  // namespace graphwarden::util
