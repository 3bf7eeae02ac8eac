// The process's BLAS thread control against the BLAS the build links: with
// OpenBLAS the count follows each operation's size within the ceiling (the
// user's OPENBLAS_NUM_THREADS, the cores, the solve's cap), rises above the
// count OpenBLAS started with, and is what it was once the solve ends; with
// any other BLAS nothing is set and every count is 1. The BLAS's functions
// are called by name, as the control finds them, so this builds with any.
#include "dense/blas_threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "dense/lapack.h"

namespace barrier {
namespace {

constexpr double kHuge = 1e18;
constexpr double kSmall = 1e3;

int (*blasGet())() { return reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads")); }

// Sets an environment variable for the scope, and puts back what was there.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Env() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A product on the count in effect, checked entry by entry: the count must
// not change what the BLAS computes (entries are small integers, exact).
void expectProductExact(int n) {
  std::vector<double> a(std::size_t(n) * n), b(a.size()), c(a.size(), -1.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      a[i + std::size_t(j) * n] = (i + 2 * j) % 5 - 2;
      b[i + std::size_t(j) * n] = (3 * i + j) % 3 - 1;
    }
  const blas_int N = n;
  const double one = 1.0, zero = 0.0;
  dgemm_("N", "N", &N, &N, &N, &one, a.data(), &N, b.data(), &N, &zero, c.data(), &N, 1, 1);
  for (int j = 0; j < n; j += 37)
    for (int i = 0; i < n; i += 11) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += a[i + std::size_t(k) * n] * b[k + std::size_t(j) * n];
      ASSERT_EQ(c[i + std::size_t(j) * n], s) << "entry (" << i << ", " << j << ")";
    }
}

// ThreadSanitizer sees OpenBLAS's own threads write what this thread wrote
// before, but not OpenBLAS's (uninstrumented) hand-over between them.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST(ProcessBlasThreads, FollowsTheSizeWithinTheCeilingAndSetsBackTheCountFound) {
  if (kThreadSanitizer) GTEST_SKIP() << "OpenBLAS's threads are not instrumented";
  int (*get)() = blasGet();
  if (!processBlasThreads().present()) {
    // Not OpenBLAS, or OpenBLAS built without threads: nothing to control.
    EXPECT_TRUE(get == nullptr || get() == 1);
    BlasThreadsSolve solve;
    EXPECT_EQ(useBlasThreadsFor(kHuge), 1);
    return;
  }
  const int found = get();
  Env omp("OMP_NUM_THREADS", "4");
  struct Case {
    const char* openblasNumThreads;
    int cap;       // the solve's
    int callCap;   // useBlasThreadsFor's
    int expected;  // for kHuge
  };
  const Case cases[] = {
      {nullptr, 0, 0, 4}, {"3", 0, 0, 3}, {"1", 0, 0, 1},  {"junk", 0, 0, 4},
      {nullptr, 2, 0, 2}, {nullptr, 2, 3, 2}, {nullptr, 0, 3, 3}, {"3", 2, 0, 2},
  };
  for (const Case& c : cases) {
    Env user("OPENBLAS_NUM_THREADS", c.openblasNumThreads);
    {
      BlasThreadsSolve solve(c.cap);
      EXPECT_EQ(useBlasThreadsFor(kSmall, c.callCap), 1);
      EXPECT_EQ(get(), 1);
      EXPECT_EQ(useBlasThreadsFor(kHuge, c.callCap), c.expected)
          << "OPENBLAS_NUM_THREADS " << (c.openblasNumThreads ? c.openblasNumThreads : "(unset)") << ", cap "
          << c.cap << ", call cap " << c.callCap;
      EXPECT_EQ(get(), c.expected) << "the BLAS's count read back";
      expectProductExact(300);
      {
        BlasSerialScope serial;
        EXPECT_EQ(get(), 1);
        EXPECT_EQ(useBlasThreadsFor(kHuge, c.callCap), 1);
      }
    }
    EXPECT_EQ(get(), found) << "the count OpenBLAS had before the solve";
  }
}

}  // namespace
}  // namespace barrier
