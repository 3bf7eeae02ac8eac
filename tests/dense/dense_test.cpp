// The dense helpers at the edges of their register and cache tiles (4 and 8
// for the Gram triangle, 4 and 64 for the mirror): orders around them,
// leading dimensions larger than the order, data that does not start its
// array, and the same results when the columns are split over threads.
#include "dense/dense.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "parallel/threads.h"

namespace barrier {
namespace {

const int32_t kOrders[] = {1, 3, 4, 5, 63, 64, 65, 130};
const int kThreadCounts[] = {1, 4, 7};
constexpr double kSentinel = 7.25;  // in every entry a kernel must not write

// An array of `rows` x `cols` with leading dimension ld, starting `offset`
// doubles into its storage; everything else holds kSentinel.
struct Padded {
  int32_t rows, cols, ld, offset;
  std::vector<double> store;
  Padded(int32_t r, int32_t c, int32_t pad, int32_t off)
      : rows(r), cols(c), ld(r + pad), offset(off), store(size_t(off) + size_t(r + pad) * c + 3, kSentinel) {}
  double* data() { return store.data() + offset; }
  double& at(int32_t i, int32_t j) { return store[size_t(offset) + size_t(j) * ld + i]; }
  void fill(std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int32_t j = 0; j < cols; ++j)
      for (int32_t i = 0; i < rows; ++i) at(i, j) = unit(rng);
  }
  // Whether every entry outside the rows x cols part still holds kSentinel.
  bool paddingUntouched() const {
    for (size_t k = 0; k < store.size(); ++k) {
      const long long rel = (long long)k - offset;
      const bool inside = rel >= 0 && rel % ld < rows && rel / ld < cols;
      if (!inside && store[k] != kSentinel) return false;
    }
    return true;
  }
};

struct Shape {
  int32_t pad, offset;
};
const Shape kShapes[] = {{0, 0}, {3, 5}, {1, 1}};

TEST(GramTriangle, MatchesTheDotProductsAtTileEdges) {
  std::mt19937 rng(1);
  for (int32_t n : kOrders)
    for (int32_t m : {1, 9, 37})
      for (Shape s : kShapes) {
        SCOPED_TRACE("n " + std::to_string(n) + ", m " + std::to_string(m) + ", pad " + std::to_string(s.pad));
        Padded A(n, m, s.pad, s.offset), B(m, n, s.pad + 2, s.offset + 1), G(n, n, s.pad, s.offset + 2);
        A.fill(rng);
        B.fill(rng);
        gramTriangle(n, m, A.data(), A.ld, B.data(), B.ld, G.data(), G.ld);
        for (int32_t i = 0; i < n; ++i)
          for (int32_t j = i; j < n; ++j) {
            long double want = 0, bound = 0;
            for (int32_t k = 0; k < m; ++k) {
              want += (long double)A.at(j, k) * B.at(k, i);
              bound += std::fabs((long double)A.at(j, k) * B.at(k, i));
            }
            ASSERT_NEAR(G.at(j, i), double(want), 2.0 * m * 2.3e-16 * double(bound) + 1e-300) << j << "," << i;
            // Exact by construction: one sum stored twice.
            ASSERT_EQ(G.at(i, j), G.at(j, i)) << i << "," << j;
          }
        EXPECT_TRUE(G.paddingUntouched());
        EXPECT_TRUE(A.paddingUntouched());
      }
}

TEST(GramTriangle, ColumnsSplitOverThreadsGiveTheSameBits) {
  std::mt19937 rng(2);
  for (int32_t n : {5, 65, 130, 301}) {
    const int32_t m = 23;
    Padded A(n, m, 2, 3), B(m, n, 1, 0), whole(n, n, 1, 2);
    A.fill(rng);
    B.fill(rng);
    gramTriangleColumns(n, m, A.data(), A.ld, B.data(), B.ld, whole.data(), whole.ld, 0, n);
    for (int threads : kThreadCounts) {
      Padded G(n, n, 1, 2);
      int32_t bounds[kMaxThreads + 1];
      balancedSplit(n, threads, kGramColumnAlign, [n](int32_t i) { return double(n - i); }, bounds);
      runOnThreads(threads, [&](int t) {
        gramTriangleColumns(n, m, A.data(), A.ld, B.data(), B.ld, G.data(), G.ld, bounds[t], bounds[t + 1]);
      });
      EXPECT_EQ(G.store, whole.store) << "n " << n << ", " << threads << " threads";
      Padded H(n, n, 1, 2);
      gramTriangle(n, m, A.data(), A.ld, B.data(), B.ld, H.data(), H.ld, threads);
      EXPECT_EQ(H.store, whole.store) << "n " << n << ", " << threads << " threads";
    }
  }
}

TEST(MirrorUpperTriangle, CopiesTheUpperTriangleAtTileEdges) {
  std::mt19937 rng(3);
  for (int32_t n : kOrders)
    for (Shape s : kShapes) {
      SCOPED_TRACE("n " + std::to_string(n) + ", pad " + std::to_string(s.pad));
      Padded A(n, n, s.pad, s.offset);
      A.fill(rng);
      const Padded before = A;
      mirrorUpperTriangle(n, A.data(), A.ld);
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i <= j; ++i) {
          ASSERT_EQ(A.at(i, j), const_cast<Padded&>(before).at(i, j)) << i << "," << j;
          ASSERT_EQ(A.at(j, i), A.at(i, j)) << j << "," << i;
        }
      EXPECT_TRUE(A.paddingUntouched());
    }
}

TEST(MirrorUpperTriangle, ColumnsSplitOverThreadsGiveTheSameBits) {
  std::mt19937 rng(4);
  for (int32_t n : {5, 130, 301, 700}) {
    Padded whole(n, n, 3, 1);
    whole.fill(rng);
    const Padded start = whole;
    mirrorUpperTriangleColumns(n, whole.data(), whole.ld, 0, n);
    for (int threads : kThreadCounts) {
      Padded A = start;
      int32_t bounds[kMaxThreads + 1];
      balancedSplit(n, threads, kMirrorColumnAlign, [](int32_t j) { return double(j); }, bounds);
      runOnThreads(threads, [&](int t) { mirrorUpperTriangleColumns(n, A.data(), A.ld, bounds[t], bounds[t + 1]); });
      EXPECT_EQ(A.store, whole.store) << "n " << n << ", " << threads << " threads";
      Padded B = start;
      mirrorUpperTriangle(n, B.data(), B.ld, threads);
      EXPECT_EQ(B.store, whole.store) << "n " << n << ", " << threads << " threads";
    }
  }
}

TEST(Copies, UpperTriangleAndRowSectionsAtTileEdges) {
  std::mt19937 rng(5);
  for (int32_t n : kOrders)
    for (Shape s : kShapes) {
      SCOPED_TRACE("n " + std::to_string(n) + ", pad " + std::to_string(s.pad));
      Padded S(n, n, s.pad + 1, s.offset), A(n, n, s.pad, s.offset + 3);
      S.fill(rng);
      A.fill(rng);
      const Padded lowerBefore = A;
      copyUpperTriangle(n, S.data(), S.ld, A.data(), A.ld);
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i)
          ASSERT_EQ(A.at(i, j), i <= j ? S.at(i, j) : const_cast<Padded&>(lowerBefore).at(i, j)) << i << "," << j;
      EXPECT_TRUE(A.paddingUntouched());

      // Rows 1..r of a source with surplus rows into a taller destination.
      const int32_t r = n > 1 ? n - 1 : 1, m = 7;
      Padded src(n + 2, m, s.pad, s.offset), dst(n + 4, m, s.pad, s.offset + 1);
      src.fill(rng);
      copyRowSection(r, m, src.data(), src.ld, dst.data() + 2, dst.ld);
      for (int32_t j = 0; j < m; ++j)
        for (int32_t i = 0; i < n + 4; ++i) {
          const bool copied = i >= 2 && i < 2 + r;
          ASSERT_EQ(dst.at(i, j), copied ? src.at(i - 2, j) : kSentinel) << i << "," << j;
        }
    }
}

// The second phase of every share starts only when the first phase of every
// share has returned: each share sees all the values the first phase wrote.
TEST(RunOnThreads, SecondPhaseSeesEveryFirstPhase) {
  for (int count : {1, 2, 7, 16}) {
    std::vector<int> written(size_t(count), 0), seen(size_t(count), 0);
    runOnThreads(
        count, [&](int t) { written[size_t(t)] = t + 1; },
        [&](int t) {
          int sum = 0;
          for (int v : written) sum += v;
          seen[size_t(t)] = sum;
        });
    for (int t = 0; t < count; ++t) EXPECT_EQ(seen[size_t(t)], count * (count + 1) / 2) << count << " " << t;
  }
}

// Every share runs exactly once, whatever the thread and share counts, from
// one job to the next (the pool's workers serve jobs of different sizes), and
// a job started inside a share (the pool then busy) still runs all of its
// shares before its share returns.
TEST(RunShares, EveryShareOnceAcrossJobsAndNesting) {
  const struct {
    int threads, shares;
  } cases[] = {{2, 2}, {16, 64}, {3, 1000}, {7, 7}, {16, 5}, {1, 9}, {kMaxThreads, kMaxShares}};
  for (int round = 0; round < 3; ++round)
    for (const auto& c : cases) {
      std::vector<std::atomic<int>> runs(size_t(c.shares));
      runShares(c.threads, c.shares, [&](int k) { runs[size_t(k)].fetch_add(1); });
      for (int k = 0; k < c.shares; ++k) ASSERT_EQ(runs[size_t(k)].load(), 1) << c.threads << " " << c.shares << " " << k;
    }
  std::vector<std::atomic<int>> inner(8 * 6);
  runShares(8, 8, [&](int k) {
    runShares(3, 6, [&](int i) { inner[size_t(k * 6 + i)].fetch_add(1); });
    for (int i = 0; i < 6; ++i) EXPECT_EQ(inner[size_t(k * 6 + i)].load(), 1) << k << " " << i;
  });
  wakeWorkers();
  std::atomic<long> sum{0};
  runShares(4, 100, [&](int k) { sum.fetch_add(k); });
  restWorkers();
  EXPECT_EQ(sum.load(), 4950);
}

// Two threads that run jobs at the same time (one then finds the pool busy
// and starts threads of its own), and a child of fork, which has none of
// its parent's workers, still run every share once.
TEST(RunShares, ConcurrentCallersAndForkedChild) {
  const auto job = [](int threads, int shares) {
    std::vector<std::atomic<int>> runs(static_cast<size_t>(shares));
    runShares(threads, shares, [&](int k) { runs[size_t(k)].fetch_add(1); });
    for (auto& r : runs)
      if (r.load() != 1) return false;
    return true;
  };
  std::atomic<int> failures{0};
  const auto caller = [&] {
    for (int i = 0; i < 200; ++i)
      if (!job(8, 40)) failures.fetch_add(1);
  };
  std::thread other(caller);
  caller();
  other.join();
  EXPECT_EQ(failures.load(), 0);

  ASSERT_TRUE(job(8, 32));  // the parent's workers exist
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(job(8, 32) && job(4, 100) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The pool's workers run each on one CPU of their own unless OMP_PROC_BIND is
// false, when they keep the process's CPUs. Each case makes its pool afresh
// in a child of fork, under the environment it sets; a share sleeps, so that
// the workers take some of them.
TEST(RunShares, WorkersAreBoundUnlessBindingIsOff) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int cpus = CPU_COUNT(&allowed);
  if (cpus < 3) GTEST_SKIP() << "binding needs 3 CPUs or more; the process may use " << cpus;
  for (const char* bind : {static_cast<const char*>(nullptr), "true", "FALSE", "false"}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (bind != nullptr) {
        setenv("OMP_PROC_BIND", bind, 1);
      } else {
        unsetenv("OMP_PROC_BIND");
      }
      const std::thread::id caller = std::this_thread::get_id();
      std::atomic<int> workerShares{0}, wrong{0};
      const bool off = bind != nullptr && (bind[0] == 'f' || bind[0] == 'F');
      runShares(4, 32, [&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::this_thread::get_id() == caller) return;
        cpu_set_t mine;
        CPU_ZERO(&mine);
        sched_getaffinity(0, sizeof mine, &mine);
        workerShares.fetch_add(1);
        if (CPU_COUNT(&mine) != (off ? cpus : 1)) wrong.fetch_add(1);
      });
      _exit(workerShares.load() > 0 && wrong.load() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "OMP_PROC_BIND " << (bind ? bind : "unset");
  }
}

TEST(BalancedSplit, CoversTheRangeWithAlignedBoundaries) {
  for (int32_t n : {0, 1, 5, 64, 130, 1000})
    for (int parts : {1, 2, 7, 16})
      for (int32_t align : {1, 4, 64}) {
        int32_t b[kMaxThreads + 1];
        balancedSplit(n, parts, align, [](int32_t i) { return double(i + 1); }, b);
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[parts], n);
        for (int p = 1; p <= parts; ++p) {
          EXPECT_LE(b[p - 1], b[p]);
          if (p < parts) {
            EXPECT_EQ(b[p] % align, 0);
          }
        }
      }
}

}  // namespace
}  // namespace barrier
