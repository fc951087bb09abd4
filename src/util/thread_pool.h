// A process-wide pool of worker threads with an ordered parallel map.
//
// The pool is created on first use with one worker per CPU available to the
// process and is never destroyed: its workers are detached, so process exit
// never waits for (or deadlocks on) them. After fork() the child forgets the
// parent's pool (its threads do not exist there) and creates a fresh one on
// its next use. Any number of threads may submit work at the same time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace graphwarden::util {

class ThreadPool {
 public:
  // The pool of this process, created on first use.
  static ThreadPool& instance();

  size_t worker_count() const { return workers_; }

  // Calls fn(i) for every i in [0, n) on the workers and returns when all
  // calls have finished. The first exception thrown by fn is rethrown here
  // once every call has ended.
  void parallel_for(size_t n, const std::function<void(size_t)>& fn);

  // The calls of a parallel_for begun by start() and not yet waited for.
  class Job;

  // Begins the calls fn(i) for every i in [0, n) on the workers and returns
  // at once, so that the caller can do other work meanwhile; Job::wait()
  // then takes part in the calls left and returns when all have ended. fn
  // must outlive the job.
  Job start(size_t n, const std::function<void(size_t)>& fn);

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  struct State;  // the queue the workers serve

 private:
  explicit ThreadPool(size_t workers);
  Job launch(size_t n, const std::function<void(size_t)>& fn, size_t tickets);
  State* state_;  // shared with the detached workers; never freed
  size_t workers_;
};

class ThreadPool::Job {
 public:
  // Runs the calls no worker has begun yet on this thread, then returns
  // once every call has ended. The first exception thrown by fn is rethrown
  // here. Called at most once.
  void wait();

  // Returns once every call has ended, like wait(), but leaves the calls to
  // the workers: for a caller with work of its own between waits, which
  // would otherwise take a CPU from them. On a pool without workers the
  // caller runs the calls after all.
  void wait_for_workers();

  // A job dropped without wait() begins no further call, and returns once
  // the calls already begun have ended: nothing runs fn after this.
  ~Job();

  Job(Job&&) noexcept;
  Job& operator=(Job&&) = delete;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  struct Batch;  // shared with the workers until they are done with it

 private:
  friend class ThreadPool;
  Job(State* state, std::unique_ptr<Batch> batch, size_t tickets);
  void withdraw_and_wait();
  void finish();
  State* state_;
  std::unique_ptr<Batch> batch_;
  size_t tickets_;
};

// out[i] = fn(in[i]) for every i, computed on the pool; out is in input order.
template <typename In, typename Fn>
auto parallel_map(const std::vector<In>& in, Fn&& fn) {
  using Out = decltype(fn(in[0]));
  std::vector<Out> out(in.size());
  ThreadPool::instance().parallel_for(in.size(), [&](size_t i) { out[i] = fn(in[i]); });
  return out;
}

// Sizes consecutive slices of a long piece of work so that each takes about
// `target`, from the rate at which the last slice measured went. The first
// slice is small enough to end soon on any machine; a slice is at most four
// times the last one measured.
class SliceSizer {
 public:
  explicit SliceSizer(std::chrono::nanoseconds target) : target_(target) {}

  // How many items the next slice should have (at least 1).
  size_t next() const { return next_; }
  // A slice of `count` items took `time`.
  void measured(size_t count, std::chrono::steady_clock::duration time);

 private:
  std::chrono::nanoseconds target_;
  size_t next_ = 64;
};

// The stack size of every worker thread: deep inputs must not depend on the
// process's stack limit (RLIMIT_STACK, which threads inherit by default and
// which may be as small as 128 KiB). Only address space is reserved.
inline constexpr size_t kWorkerStackSize = size_t{64} << 20;

// The number of CPUs this process may run on (at least 1).
size_t available_cpus();

}  // namespace graphwarden::util
