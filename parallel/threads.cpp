#include "parallel/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <strings.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#endif

namespace barrier {

int configuredThreads() {
  if (const char* text = std::getenv("OMP_NUM_THREADS")) {
    // The first entry of a list such as "4,2" is the count for this level.
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && n >= 1) return n < kMaxThreads ? static_cast<int>(n) : kMaxThreads;
  }
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return n < kMaxThreads ? n : kMaxThreads;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n >= 1 ? (n < unsigned(kMaxThreads) ? static_cast<int>(n) : kMaxThreads) : 1;
}

namespace {

// Whether the pool's workers are bound to CPUs: unless OMP_PROC_BIND is
// "false" (in any case), each worker runs on a CPU of its own among those
// the process may use, all but the one the thread that made the pool ran on
// (that thread is never bound, and tends to stay where it is). Unbound, the
// system can queue two busy workers on one core and leave another idle for
// several scheduler ticks (seen on an 8-core virtual machine: three of seven
// workers started 4 to 7 ms late in a 10 ms part).
bool bindWorkers() {
  const char* text = std::getenv("OMP_PROC_BIND");
  return text == nullptr || strcasecmp(text, "false") != 0;
}

// The CPU the calling thread runs on, or -1.
int currentCpu() {
#if defined(__linux__)
  return sched_getcpu();
#else
  return -1;
#endif
}

// Binds the calling worker to the index-th allowed CPU other than `skip`,
// modulo their number; with fewer than two such CPUs it stays unbound.
void bindToCpu(int index, int skip) {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  if (skip >= 0 && skip < CPU_SETSIZE) CPU_CLR(skip, &allowed);
  const int n = CPU_COUNT(&allowed);
  if (n < 2) return;
  const int want = index % n;
  for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || seen++ != want) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);  // a hint: unbound, the worker works as well
    return;
  }
#else
  (void)index;
  (void)skip;
#endif
}

using Clock = std::chrono::steady_clock;
using detail::ShareFunction;

// How long an idle worker polls for the next part of a call, between
// wakeWorkers and restWorkers, before it sleeps. The threaded parts of one
// call follow each other within a fraction of a millisecond (the Gram
// products, then the Hessian fill and its mirror), and a worker that sleeps
// can take a good part of a millisecond to run again on a virtual machine.
// A polling worker yields its core to any other thread that is ready to run,
// and outside such a stretch a worker sleeps as soon as no share is left.
constexpr auto kPollFor = std::chrono::milliseconds(1);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The shares without a pool: threads started here and joined before the
// return (the pool is in use by another caller, or by an enclosing share),
// thread t taking shares t, t + threads, ... A thread that cannot be started
// leaves its shares to the calling thread.
void runOnFreshThreads(int threads, int count, ShareFunction share, const void* task) {
  const auto shares = [&](int t) {
    for (int k = t; k < count; k += threads) share(task, k);
  };
  std::thread pool[kMaxThreads];
  bool started[kMaxThreads] = {};
  for (int t = 1; t < threads; ++t) {
    try {
      pool[t] = std::thread(shares, t);
      started[t] = true;
    } catch (...) {
      started[t] = false;
    }
  }
  shares(0);
  for (int t = 1; t < threads; ++t) {
    if (started[t]) {
      pool[t].join();
    } else {
      shares(t);
    }
  }
}

// Workers that live across calls. The shares of a job are not bound to
// threads: the calling thread and every worker awake take the next share
// left until none is, so a worker the system does not run at once (the
// machine is shared, or it is still waking) delays nothing, and each share
// is computed the same way whichever thread takes it.
//
// The job in progress is one word: its number (upper 32 bits), the workers
// that may take part (bits 24 to 31: workers 0 to w - 1, with the calling
// thread w + 1 threads in all), its share count (bits 12 to 23) and the next
// share to take (bits 0 to 11). A thread takes share k by moving the word
// from k to k + 1 for the same job number, and reads the job's function only
// after that: the caller publishes the next job only when every share taken
// has returned, so the function a taker reads is that of the share it took.
class Pool {
 public:
  Pool() : pid_(getpid()), bind_(bindWorkers()), makerCpu_(currentCpu()) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    stopping_.store(true);
    const int started = started_.load();
    for (int i = 0; i < started; ++i) ring(i);
    for (int i = 0; i < started; ++i) workers_[i].join();
  }

  // A child of fork has none of its parent's workers.
  bool ownedHere() const { return pid_ == getpid(); }

  // Runs the job and returns true, or returns false at once when another
  // job holds the pool.
  bool run(int threads, int count, ShareFunction share, const void* task) {
    std::unique_lock<std::mutex> hold(use_, std::try_to_lock);
    if (!hold.owns_lock()) return false;
    while (started_ < threads - 1) {
      try {
        const int next = started_.load();
        workers_[next] = std::thread(&Pool::work, this, next);
      } catch (...) {
        break;  // the shares are taken by the threads there are
      }
      started_.fetch_add(1);
    }
    share_ = share;
    task_ = task;
    done_.store(0, std::memory_order_relaxed);
    job_ = (job_ + 1) & 0xffffffffu;
    if (job_ == 0) job_ = 1;  // 0 is the number no worker has seen
    const int started = started_.load();
    const int workers = threads - 1 < started ? threads - 1 : started;
    word_.store((job_ << 32) | (static_cast<unsigned long long>(workers) << 24) |
                (static_cast<unsigned long long>(count) << 12));
    notifySleepers();
    takeShares(job_);
    for (unsigned spins = 0; done_.load(std::memory_order_acquire) != count; ++spins) {
      if (spins < 4096) {
        relax();
      } else {
        std::this_thread::yield();
      }
    }
    return true;
  }

  // Sleeping workers start polling for shares, and poll between jobs until
  // rest.
  void wake() {
    polling_.store(true, std::memory_order_relaxed);
    alarm_.fetch_add(1);
    notifySleepers();
  }

  // Workers sleep as soon as no share is left.
  void rest() { polling_.store(false, std::memory_order_relaxed); }

 private:
  static unsigned long long jobOf(unsigned long long w) { return w >> 32; }
  static int workersOf(unsigned long long w) { return static_cast<int>((w >> 24) & 0xff); }
  static int countOf(unsigned long long w) { return static_cast<int>((w >> 12) & 0xfff); }
  static int nextOf(unsigned long long w) { return static_cast<int>(w & 0xfff); }

  // Takes and runs shares of the given job until none is left.
  void takeShares(unsigned long long job) {
    unsigned long long w = word_.load(std::memory_order_acquire);
    while (jobOf(w) == job && nextOf(w) < countOf(w)) {
      if (!word_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
      share_(task_, nextOf(w));
      done_.fetch_add(1, std::memory_order_release);
      w = word_.load(std::memory_order_acquire);
    }
  }

  // Wakes the sleeping workers, if any. Each worker sleeps on a bell of its
  // own, so that the woken do not queue for one lock, and the caller rings
  // only the first worker when it sleeps, which rings the others as it
  // wakes: on a virtual machine a wake-up costs the waker some 10 us and the
  // woken a good part of a millisecond (14 workers on one condition
  // variable: 150 to 270 us for the caller and 0.5 to 1 ms until all ran;
  // bells rung by the first worker: 10 us and 0.25 to 0.3 ms). When the
  // first worker is awake the caller rings the sleepers itself. The system
  // may queue a woken worker on the waker's own core, where it would wait
  // for the next scheduler tick (4 ms here) while the waker computes: the
  // waker yields once, so that a worker queued there runs and moves to an
  // idle core.
  void notifySleepers() {
    if (sleepers_.load() == 0) return;
    if (!ringIfAsleep(0)) ringSleepers();
    std::this_thread::yield();
  }

  // Rings every sleeping worker but the first.
  void ringSleepers() {
    const int started = started_.load();
    for (int i = 1; i < started; ++i) ringIfAsleep(i);
  }

  // Rings worker i's bell, or with onlyIfAsleep only while it sleeps;
  // returns whether it rang.
  bool ring(int i, bool onlyIfAsleep = false) {
    Bell& b = bells_[i];
    {
      std::lock_guard<std::mutex> lock(b.mutex);
      if (onlyIfAsleep && !b.asleep) return false;
      b.rung = true;
    }
    b.wake.notify_one();
    return true;
  }
  bool ringIfAsleep(int i) { return ring(i, true); }

  // Sleeps until the worker's bell rings or the job, the alarm or stopping
  // has changed from what the worker saw; the first worker then rings the
  // others that sleep.
  void sleep(int index, unsigned long long seen, unsigned long long alarm) {
    Bell& b = bells_[index];
    {
      std::unique_lock<std::mutex> lock(b.mutex);
      b.asleep = true;
      sleepers_.fetch_add(1);
      b.wake.wait(lock, [&] {
        return b.rung || jobOf(word_.load()) != seen || alarm_.load() != alarm || stopping_.load();
      });
      b.rung = false;
      b.asleep = false;
      sleepers_.fetch_sub(1);
    }
    if (index == 0) ringSleepers();
  }

  void work(int index) {
    if (bind_) bindToCpu(index, makerCpu_);
    unsigned long long seen = 0;
    for (;;) {
      Clock::time_point until = Clock::now() + kPollFor;
      unsigned long long job = jobOf(word_.load(std::memory_order_acquire));
      for (unsigned spins = 1; job == seen && !stopping_.load(std::memory_order_relaxed); ++spins) {
        if (spins % 32 != 0) {
          relax();
        } else if (polling_.load(std::memory_order_relaxed) && Clock::now() < until) {
          std::this_thread::yield();
        } else {
          sleep(index, seen, alarm_.load());
          until = Clock::now() + kPollFor;
        }
        job = jobOf(word_.load(std::memory_order_acquire));
      }
      if (job == seen) return;  // stopping
      seen = job;
      if (index < workersOf(word_.load(std::memory_order_acquire))) takeShares(job);
    }
  }

  // A worker's bell: it sleeps on it (asleep) until it is rung.
  struct alignas(64) Bell {
    std::mutex mutex;
    std::condition_variable wake;
    bool asleep = false;
    bool rung = false;
  };

  std::mutex use_;  // held by the thread whose job runs
  Bell bells_[kMaxThreads];
  std::atomic<unsigned long long> word_{0};  // the job in progress, as above
  std::atomic<int> done_{0};                 // shares of the job returned
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> polling_{false};  // between wake and rest
  std::atomic<unsigned long long> alarm_{0};
  ShareFunction share_ = nullptr;
  const void* task_ = nullptr;
  unsigned long long job_ = 0;
  std::thread workers_[kMaxThreads];
  std::atomic<int> started_{0};  // written under use_, read by the first worker
  const pid_t pid_;
  const bool bind_;
  const int makerCpu_;
};

// This module's pool, made on first use and stopped (its workers joined) when
// the module is unloaded or the process exits.
class PoolHolder {
 public:
  ~PoolHolder() {
    if (pool_ != nullptr && pool_->ownedHere()) delete pool_;
  }
  // The pool if it has been made in this process, else null.
  Pool* made() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pool_ != nullptr && pool_->ownedHere() ? pool_ : nullptr;
  }
  Pool* get() {
    std::lock_guard<std::mutex> lock(mutex_);
    // After fork the parent's workers do not exist here: the old pool is
    // left as it is (its threads cannot be joined) and a new one made.
    if (pool_ != nullptr && !pool_->ownedHere()) pool_ = nullptr;
    if (pool_ == nullptr) pool_ = new (std::nothrow) Pool;
    return pool_;
  }

 private:
  std::mutex mutex_;
  Pool* pool_ = nullptr;
};

PoolHolder thePool;

}  // namespace

namespace detail {

void runPooled(int threads, int count, ShareFunction share, const void* task) {
  Pool* pool = thePool.get();
  if (pool == nullptr || !pool->run(threads, count, share, task)) runOnFreshThreads(threads, count, share, task);
}

}  // namespace detail

void wakeWorkers() {
  if (Pool* pool = thePool.made()) pool->wake();
}

void restWorkers() {
  if (Pool* pool = thePool.made()) pool->rest();
}

}  // namespace barrier
