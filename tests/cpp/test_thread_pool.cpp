/*
 * Checks that the pool runs each index of a batch exactly once, whether the caller blocks in
 * parallel_for or parallel_map or starts a job and waits for it later. The calls run on several
 * threads and report through counters captured by reference, which are atomic or guarded by a
 * mutex and are declared before the job that uses them. squares_in_order doubles as a health check
 * after an exception, a fork or a dropped job. The last case needs no threads: it feeds made-up
 * timings to the slice sizing.
 */
#include <doctest/doctest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "util/thread_pool.h"

using graphwarden::util::parallel_map;
using graphwarden::util::ThreadPool;

namespace {

std::vector<size_t> iota_vector(size_t n) {
  std::vector<size_t> v(n);
  std::iota(v.begin(), v.end(), size_t{0});
  return v;
}

// True when the pool maps n inputs to their squares in input order.
bool squares_in_order(size_t n) {
  std::vector<size_t> in = iota_vector(n);
  std::vector<size_t> out = parallel_map(in, [](size_t x) { return x * x; });
  // The size is checked first, so the loop below cannot read past the end of a short result; for n
  // = 0 an empty result passes.
  if (out.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (out[i] != i * i) return false;
  }
  return true;
}

// How many distinct threads ran a batch of short sleeps.
size_t threads_used(size_t n) {
  std::mutex mutex;
  std::set<std::thread::id> ids;
  ThreadPool::instance().parallel_for(n, [&](size_t) {
    // The sleep comes before the lock, so sleeps on different threads overlap and one thread is
    // unlikely to drain the batch alone. Sleeping under the mutex would run the calls one after
    // another.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> lock(mutex);
    ids.insert(std::this_thread::get_id());
  });
  return ids.size();
}

}  // namespace

TEST_CASE("thread pool: parallel_map keeps input order and visits every index once") {
  CHECK(ThreadPool::instance().worker_count() >= 1);
  CHECK(&ThreadPool::instance() == &ThreadPool::instance());
  for (size_t n : {0, 1, 2, 7, 10000}) {
    CAPTURE(n);
    CHECK(squares_in_order(n));
  }
  std::vector<std::atomic<int>> visits(5000);
  ThreadPool::instance().parallel_for(visits.size(), [&](size_t i) { visits[i]++; });
  int wrong = 0;
  // Counts skipped and repeated indices alike, since either leaves a count other than 1.
  for (auto& v : visits) wrong += v.load() != 1;
  CHECK(wrong == 0);
}

TEST_CASE("thread pool: an exception reaches the caller after every call ended") {
  std::atomic<size_t> calls{0};
  auto throwing = [&](size_t i) {
    calls++;
    // Ten of the 1000 indices throw: 3, 103, up to 903. The count is raised before the throw, so a
    // total of 1000 shows that a throw cancels none of the remaining calls.
    if (i % 100 == 3) throw std::runtime_error("boom");
  };
  CHECK_THROWS_AS(ThreadPool::instance().parallel_for(1000, throwing), std::runtime_error);
  CHECK(calls.load() == 1000);
  CHECK(squares_in_order(100));  // the pool still works afterwards
}

TEST_CASE("thread pool: several threads submit batches at once") {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&failures, t] {
      for (int round = 0; round < 20; ++round) {
        // Sizes run from 200 to 404 (200 + 5 * 37 + 19), so results mixed up between concurrent
        // batches would tend to show as a wrong length or value.
        if (!squares_in_order(200 + static_cast<size_t>(t * 37 + round))) failures++;
      }
    });
  }
  for (auto& th : threads) th.join();
  CHECK(failures.load() == 0);
}

TEST_CASE("thread pool: a forked child gets a working pool of its own") {
  REQUIRE(squares_in_order(1000));  // the parent's pool exists before the fork
  CHECK(threads_used(60) >= 2);
  pid_t pid = fork();
  REQUIRE(pid >= 0);
  if (pid == 0) {
    // The parent's workers do not exist here: the child must start its own.
    bool ok = squares_in_order(20000) && squares_in_order(3) && threads_used(60) >= 2;
    // The child reports by exit status alone, as its memory is a copy the parent never sees. _exit
    // skips the exit handlers and the flushing of stdio buffers inherited from the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  REQUIRE(waitpid(pid, &status, 0) == pid);
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal fails
  // here.
  CHECK(WIFEXITED(status));
  CHECK(WEXITSTATUS(status) == 0);
  CHECK(squares_in_order(1000));
}

TEST_CASE("thread pool: workers have the explicit stack size, whatever the process limit") {
  std::mutex mutex;
  std::set<size_t> sizes;
  const auto caller = std::this_thread::get_id();
  ThreadPool::instance().parallel_for(64, [&](size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The caller may run calls too, but its stack is not one the pool created.
    if (std::this_thread::get_id() == caller) return;
    pthread_attr_t attr;
    size_t size = 0;
    REQUIRE(pthread_getattr_np(pthread_self(), &attr) == 0);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    std::lock_guard<std::mutex> lock(mutex);
    sizes.insert(size);
  });
  // Without a recorded worker the loop below would check nothing and still pass.
  REQUIRE_FALSE(sizes.empty());
  for (size_t size : sizes) CHECK(size >= graphwarden::util::kWorkerStackSize);
}

TEST_CASE(
    "thread pool: a started job runs while the caller works, in full once waited for, by the "
    "workers alone if asked") {
  ThreadPool& pool = ThreadPool::instance();
  REQUIRE(pool.worker_count() >= 1);
  const std::thread::id caller = std::this_thread::get_id();
  for (const bool helping : {true, false})
    for (size_t n : {0, 1, 3, 5000}) {
      CAPTURE(n);
      CAPTURE(helping);
      std::vector<std::atomic<int>> visits(n);
      std::atomic<size_t> calls{0};
      std::atomic<size_t> on_caller{0};
      const std::function<void(size_t)> fn = [&](size_t i) {
        visits[i]++;
        calls++;
        if (std::this_thread::get_id() == caller) on_caller++;
      };
      ThreadPool::Job job = pool.start(n, fn);
      // The workers make progress before the caller joins.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // The deadline turns a pool that never starts into a failed check instead of a hang. With n
      // = 0 no call can come, so there is nothing to wait for.
      while (n > 0 && calls.load() == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
      }
      CHECK((n == 0 || calls.load() > 0));
      if (helping) {
        job.wait();
      } else {
        job.wait_for_workers();
        // Holds for the whole job, including the polling above, where the caller only yields. When
        // the caller helps, it may run calls itself, so the count is not checked there.
        CHECK(on_caller.load() == 0);
      }
      int wrong = 0;
      for (auto& v : visits) wrong += v.load() != 1;
      CHECK(wrong == 0);
      CHECK(calls.load() == n);
    }
  // Several jobs in flight at once, waited for in any order.
  std::vector<size_t> a(3000), b(3000);
  // Each call writes only its own element, so the two jobs need no lock.
  const std::function<void(size_t)> fill_a = [&](size_t i) { a[i] = i + 1; };
  const std::function<void(size_t)> fill_b = [&](size_t i) { b[i] = 2 * i; };
  ThreadPool::Job job_a = pool.start(a.size(), fill_a);
  ThreadPool::Job job_b = pool.start(b.size(), fill_b);
  job_b.wait();
  job_a.wait();
  size_t wrong = 0;
  for (size_t i = 0; i < a.size(); ++i) wrong += a[i] != i + 1 || b[i] != 2 * i;
  CHECK(wrong == 0);
}

TEST_CASE("thread pool: a started job's exception reaches wait after every call ended") {
  std::atomic<size_t> calls{0};
  const std::function<void(size_t)> throwing = [&](size_t i) {
    calls++;
    if (i % 100 == 3) throw std::runtime_error("boom");
  };
  for (const bool helping : {true, false}) {
    CAPTURE(helping);
    // The counter is shared by both rounds and must start again from zero.
    calls = 0;
    ThreadPool::Job job = ThreadPool::instance().start(1000, throwing);
    CHECK_THROWS_AS(helping ? job.wait() : job.wait_for_workers(), std::runtime_error);
    CHECK(calls.load() == 1000);
    CHECK(squares_in_order(100));
  }
}

TEST_CASE("thread pool: a job dropped unwaited begins no further call and lets go of fn") {
  // At 200 microseconds or more each, the calls add up to at least 20 seconds of sleep, so even
  // spread over many workers the batch is far from done when the job is dropped.
  constexpr size_t kN = 100'000;
  std::atomic<size_t> calls{0};
  {
    const std::function<void(size_t)> slow = [&](size_t) {
      calls++;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    std::optional<ThreadPool::Job> job{ThreadPool::instance().start(kN, slow)};
    // Moving a job keeps the calls going.
    ThreadPool::Job moved = std::move(*job);
    // Destroys the moved-from job, which must not stop the calls now held by `moved`.
    job.reset();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (calls.load() == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    // `moved` ends here, before `slow` and the counters it uses.
  }
  const size_t ended = calls.load();
  CHECK(ended > 0);
  CHECK(ended < kN);
  // Waits a hundred times the sleep of one call, so that a call still running or begun late would
  // change the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CHECK(calls.load() == ended);
  CHECK(squares_in_order(1000));
}

TEST_CASE("SliceSizer: slices follow the measured rate, growing at most fourfold") {
  using graphwarden::util::SliceSizer;
  using std::chrono::microseconds;
  struct Case {
    size_t count;          // items in the slice measured
    microseconds took;     // how long it took
    size_t expected_next;  // with a target of 1 ms
  };
  // The next size is count * target / took, held between 1 and four times the measured count. 1000
  // items in 500 microseconds give 2000 for 1000 microseconds; 64 items in 1 microsecond would
  // give 64000 but stop at 256; 10 items in a second would give 0.01 and are raised to 1.
  for (Case c : {
           Case{64, microseconds(1), 256},        // fast: capped at four times
           Case{1000, microseconds(500), 2000},   // twice as fast as wanted
           Case{1000, microseconds(4000), 250},   // four times too slow
           Case{10, microseconds(1'000'000), 1},  // never below one item
           Case{0, microseconds(0), 1},           // nothing measured
       }) {
    CAPTURE(c.count);
    SliceSizer sizer(std::chrono::milliseconds(1));
    CHECK(sizer.next() == 64);
    sizer.measured(c.count, c.took);
    CHECK(sizer.next() == c.expected_next);
  }
}
