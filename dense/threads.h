// Work split over threads by columns of an output. The threads of one call
// are started by the calling thread and joined before it goes on, so none
// outlives the call; they run kernels only and never call the host.
//
// Each column is computed by exactly one thread with the same operations in
// the same order as on one thread, so results are bitwise identical for
// every thread count.
#ifndef DENSE_THREADS_H
#define DENSE_THREADS_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace barrier {

constexpr int kMaxThreads = 256;

// The number of threads a call may use: OMP_NUM_THREADS when it is set to a
// positive whole number, else the number of CPUs the process may run on
// (sched_getaffinity); from 1 to kMaxThreads.
int configuredThreads();

// The threads worth starting for `work` units, at most `limit`: one per
// `workPerThread` units, at least 1. Below a threshold the one-thread path
// costs nothing extra.
inline int threadsFor(double work, double workPerThread, int limit) {
  const double wanted = work / workPerThread;
  if (!(wanted >= 2.0) || limit <= 1) return 1;
  return wanted < limit ? static_cast<int>(wanted) : limit;
}

// Runs task(t) for t = 0 .. count-1: task 0 on the calling thread, the others
// on threads started here and joined before the return. A share whose thread
// cannot be started runs on the calling thread afterwards. task must not
// throw.
template <class Task>
void runOnThreads(int count, const Task& task) {
  if (count <= 1) {
    task(0);
    return;
  }
  if (count > kMaxThreads) count = kMaxThreads;
  std::thread pool[kMaxThreads];
  bool started[kMaxThreads] = {};
  for (int t = 1; t < count; ++t) {
    try {
      pool[t] = std::thread([&task, t] { task(t); });
      started[t] = true;
    } catch (...) {
      started[t] = false;
    }
  }
  task(0);
  for (int t = 1; t < count; ++t) {
    if (started[t]) {
      pool[t].join();
    } else {
      task(t);
    }
  }
}

// Runs first(t) for every t, then, once every first(t) has returned,
// second(t) for every t, on the threads of one start: the fill of a matrix
// and its mirror, which reads what other threads wrote, cost one start-up
// instead of two. Shares whose thread cannot be started run on the calling
// thread, which counts them as arrived, so nothing waits for a thread that
// does not exist.
template <class First, class Second>
void runOnThreads(int count, const First& first, const Second& second) {
  if (count <= 1) {
    first(0);
    second(0);
    return;
  }
  if (count > kMaxThreads) count = kMaxThreads;
  std::mutex mutex;
  std::condition_variable allArrived;
  int arrived = 0;
  const auto arrive = [&](int shares) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived += shares;
    if (arrived == count) {
      allArrived.notify_all();
    } else {
      allArrived.wait(lock, [&] { return arrived == count; });
    }
  };
  std::thread pool[kMaxThreads];
  bool started[kMaxThreads] = {};
  for (int t = 1; t < count; ++t) {
    try {
      pool[t] = std::thread([&, t] {
        first(t);
        arrive(1);
        second(t);
      });
      started[t] = true;
    } catch (...) {
      started[t] = false;
    }
  }
  int mine = 1;
  first(0);
  for (int t = 1; t < count; ++t) {
    if (!started[t]) {
      first(t);
      ++mine;
    }
  }
  arrive(mine);
  second(0);
  for (int t = 1; t < count; ++t) {
    if (started[t]) {
      pool[t].join();
    } else {
      second(t);
    }
  }
}

// Boundaries of `parts` contiguous ranges of [0, n) of about equal total
// cost, cost(i) >= 0 the cost of item i: bounds[0] = 0, bounds[parts] = n,
// every inner boundary a multiple of `align` (bounds has parts + 1 entries).
template <class Cost>
void balancedSplit(int32_t n, int parts, int32_t align, const Cost& cost, int32_t* bounds) {
  double total = 0.0;
  for (int32_t i = 0; i < n; ++i) total += cost(i);
  bounds[0] = 0;
  double sum = 0.0;
  int32_t i = 0;
  for (int p = 1; p < parts; ++p) {
    const double target = total * p / parts;
    while (i < n && sum + cost(i) <= target) sum += cost(i++);
    int32_t b = i - i % align;
    if (b < bounds[p - 1]) b = bounds[p - 1];
    bounds[p] = b;
  }
  bounds[parts] = n;
}

}  // namespace barrier

#endif
