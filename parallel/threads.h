// Work split over threads by columns of an output. The calling thread hands
// the shares to a pool of workers and waits until every share has returned,
// so no work outlives the call; the workers run kernels only, never call the
// host and hold no memory between calls.
//
// Each column is computed by exactly one thread with the same operations in
// the same order as on one thread, so results are bitwise identical for
// every thread count.
#ifndef PARALLEL_THREADS_H
#define PARALLEL_THREADS_H

#include <cstdint>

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

constexpr int kMaxShares = 4 * kMaxThreads;

namespace detail {
using ShareFunction = void (*)(const void* task, int k);
// Runs share(task, k) for k = 0 .. count-1 on at most `threads` threads
// (2 <= threads <= kMaxThreads, 1 <= count <= kMaxShares) and returns when
// every share has returned. share must not throw.
void runPooled(int threads, int count, ShareFunction share, const void* task);
}  // namespace detail

// Runs task(k) for k = 0 .. shares-1 on at most `threads` threads: the
// calling thread and workers of a pool that lives across calls (started on
// first use, more when a later call asks for more, idle between calls and
// holding nothing, joined when the module is unloaded or the process exits).
// Each thread takes the next share left until none is, so which thread runs
// a share depends on timing; only the shares must not depend on it. Returns
// when every share has returned. When the pool is in use by another thread
// or by an enclosing runShares, threads started for this call take the
// shares instead. task must not throw.
template <class Task>
void runShares(int threads, int shares, const Task& task) {
  if (shares > kMaxShares) shares = kMaxShares;
  if (threads > kMaxThreads) threads = kMaxThreads;
  if (threads > shares) threads = shares;
  if (threads <= 1) {
    for (int k = 0; k < shares; ++k) task(k);
    return;
  }
  detail::runPooled(threads, shares, [](const void* p, int k) { (*static_cast<const Task*>(p))(k); }, &task);
}

// runShares with one share per thread.
template <class Task>
void runOnThreads(int count, const Task& task) {
  runShares(count, count, task);
}

// A call that will run threaded parts may wake the pool's workers first, so
// that they are running when its first part starts; from then on they poll
// for their next share (for at most a few milliseconds) instead of sleeping
// after each part, until restWorkers, at the end of the call, lets them
// sleep. Without wakeWorkers the workers wake when a part starts and sleep
// as soon as it has returned.
void wakeWorkers();
void restWorkers();

// Runs first(t) for every t, then, once every first(t) has returned,
// second(t) for every t: the fill of a matrix and its mirror, which reads
// what other threads wrote.
template <class First, class Second>
void runOnThreads(int count, const First& first, const Second& second) {
  runOnThreads(count, first);
  runOnThreads(count, second);
}

// The shares worth making of `count` threads' work: several per thread, so
// that a thread that runs late or slow holds back only a small share.
inline int sharesFor(int threads) {
  const int shares = 4 * threads;
  return shares < kMaxShares ? shares : kMaxShares;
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

// Runs body(begin, end) over ranges covering [0, n) on `threads` threads, the
// count a kernel's own function of its work gives (threadsFor): the whole
// range on the calling thread when threads <= 1, else sharesFor(threads)
// ranges of about equal cost (balancedSplit, inner boundaries multiples of
// `align`) taken by at most that many threads. A kernel's caller that wakes
// the workers asks the same function, so that they are woken exactly when
// the kernel splits.
template <class Cost, class Body>
void runSplit(int threads, int32_t n, int32_t align, const Cost& cost, const Body& body) {
  if (threads <= 1) {
    body(int32_t(0), n);
    return;
  }
  const int shares = sharesFor(threads);
  int32_t bounds[kMaxShares + 1];
  balancedSplit(n, shares, align, cost, bounds);
  runShares(threads, shares, [&](int k) { body(bounds[k], bounds[k + 1]); });
}

}  // namespace barrier

#endif
