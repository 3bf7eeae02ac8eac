// The BLAS's speed-up from threads by operation and order, to choose
// kBlasThreadedFrom and kBlasFlopsPerThread (dense/blas_threads.h): dgemm
// (n x n x n), dsyrk (order n, n columns), dtrsm (a triangle of order n
// against n columns), dpotrf (order n) and dpotrs (one right-hand side, a
// matrix-vector operation), for each n on each thread count (by default
// 1, 2, 4, 8 and 15) and on the count blasThreadsFor chooses, set through
// the BLAS's own setter. A process without OpenBLAS has nothing to measure.
//
// Each round times every thread count in turn on the same data, so that
// another load on the machine falls on all of them alike; the figures are
// the medians over the rounds of each count's time, and the speed-ups are
// those medians' ratios to the first count's. Before the table: the count the
// BLAS started with, whether the setter raises it above that (the count
// read back, and dgemm of order 1600 timed on 1 and 8 threads), and what a
// call of the setter costs.
//
//   blas_threads_bench [rounds (7)] [orders (50,100,200,400,800,1600,3000)]
//                      [thread counts (1,2,4,8,15; the first is the base)]
// Run it with and without OPENBLAS_NUM_THREADS=1 to see whether a start of
// one thread limits the setter.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <dlfcn.h>

#include "dense/blas_threads.h"
#include "dense/lapack.h"
#include "parallel/threads.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 != 0 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

void* processSymbol(const char* name) { return dlsym(RTLD_DEFAULT, name); }

// One operation of order n on its own data; run() restores the inputs it
// overwrites (outside the timing) and returns the seconds of the call.
struct Operation {
  const char* name;
  double (*flops)(int n);
  double (*run)(int n, std::vector<double>* data);
};

// data[0]: A (n x n), data[1]: B (n x n), data[2]: C (n x n), data[3]: S
// symmetric positive definite, data[4]: U, the Cholesky factor of S (upper),
// data[5]: a right-hand side (n).
std::vector<double>* makeData(int n) {
  static std::vector<double> data[6];
  const std::size_t nn = std::size_t(n) * n;
  std::mt19937 rng(n);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 3; ++i) {
    data[i].resize(nn);
    for (double& x : data[i]) x = unit(rng);
  }
  // S = A'A / n + I, its factor by dpotrf on one thread.
  data[3].assign(nn, 0.0);
  const blas_int N = n;
  const double scale = 1.0 / n, zero = 0.0;
  dsyrk_("U", "T", &N, &N, &scale, data[0].data(), &N, &zero, data[3].data(), &N, 1, 1);
  for (int i = 0; i < n; ++i) data[3][std::size_t(i) * n + i] += 1.0;
  data[4] = data[3];
  blas_int info = 0;
  dpotrf_("U", &N, data[4].data(), &N, &info, 1);
  data[5].resize(n);
  for (double& x : data[5]) x = unit(rng);
  return data;
}

double timeGemm(int n, std::vector<double>* d) {
  const blas_int N = n;
  const double one = 1.0, zero = 0.0;
  const auto t0 = Clock::now();
  dgemm_("N", "N", &N, &N, &N, &one, d[0].data(), &N, d[1].data(), &N, &zero, d[2].data(), &N, 1, 1);
  return seconds(t0, Clock::now());
}

double timeSyrk(int n, std::vector<double>* d) {
  const blas_int N = n;
  const double one = 1.0, zero = 0.0;
  const auto t0 = Clock::now();
  dsyrk_("U", "T", &N, &N, &one, d[0].data(), &N, &zero, d[2].data(), &N, 1, 1);
  return seconds(t0, Clock::now());
}

double timeTrsm(int n, std::vector<double>* d) {
  const blas_int N = n;
  const double one = 1.0;
  std::memcpy(d[2].data(), d[1].data(), d[1].size() * sizeof(double));
  const auto t0 = Clock::now();
  dtrsm_("L", "U", "T", "N", &N, &N, &one, d[4].data(), &N, d[2].data(), &N, 1, 1, 1, 1);
  return seconds(t0, Clock::now());
}

double timePotrf(int n, std::vector<double>* d) {
  const blas_int N = n;
  blas_int info = 0;
  std::memcpy(d[2].data(), d[3].data(), d[3].size() * sizeof(double));
  const auto t0 = Clock::now();
  dpotrf_("U", &N, d[2].data(), &N, &info, 1);
  return seconds(t0, Clock::now());
}

double timePotrs(int n, std::vector<double>* d) {
  const blas_int N = n, one = 1;
  blas_int info = 0;
  std::memcpy(d[2].data(), d[5].data(), d[5].size() * sizeof(double));
  const auto t0 = Clock::now();
  dpotrs_("U", &N, &one, d[4].data(), &N, d[2].data(), &N, &info, 1);
  return seconds(t0, Clock::now());
}

const Operation kOperations[] = {
    {"dgemm", [](int n) { return barrier::gemmFlops(n, n, n); }, timeGemm},
    {"dsyrk", [](int n) { return barrier::syrkFlops(n, n); }, timeSyrk},
    {"dtrsm", [](int n) { return barrier::trsmFlops(n, n); }, timeTrsm},
    {"dpotrf", [](int n) { return barrier::potrfFlops(n); }, timePotrf},
    {"dpotrs1", [](int n) { return barrier::potrsFlops(n, 1); }, timePotrs},
};

// A list of positive whole numbers separated by commas, or `fallback` when
// the text holds none.
std::vector<int> parseList(const char* text, std::vector<int> fallback) {
  std::vector<int> list;
  for (const char* p = text; p != nullptr && *p != '\0';) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    if (v >= 1) list.push_back(static_cast<int>(v));
    p = *end == ',' ? end + 1 : end;
  }
  return list.empty() ? fallback : list;
}

// The seconds of one call: the median of the calls in a batch of about
// 2 ms (at least one call), so that the small orders are timed over many.
double timeCall(const Operation& op, int n, std::vector<double>* d) {
  std::vector<double> t;
  double total = 0.0;
  do {
    const double s = op.run(n, d);
    t.push_back(s);
    total += s;
  } while (total < 2e-3 && t.size() < 2000);
  return median(t);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::vector<int> orders = parseList(argc > 2 ? argv[2] : nullptr, {50, 100, 200, 400, 800, 1600, 3000});
  const std::vector<int> counts = parseList(argc > 3 ? argv[3] : nullptr, {1, 2, 4, 8, 15});
  const int columns = static_cast<int>(counts.size());
  const barrier::BlasThreadFunctions blas = barrier::findBlasThreadFunctions(processSymbol);
  const char* env = std::getenv("OPENBLAS_NUM_THREADS");
  if (!blas.present()) {
    std::printf("no OpenBLAS thread functions in this process: nothing to measure\n");
    return 0;
  }
  const int cores = barrier::configuredThreads();
  const int start = blas.get();
  std::printf("OPENBLAS_NUM_THREADS=%s cores=%d start count=%d\n", env != nullptr ? env : "(unset)", cores, start);

  // Whether the setter raises the count: read back, and timed.
  {
    std::vector<double>* d = makeData(1600);
    const int counts[] = {1, 8};
    double t[2] = {0.0, 0.0};
    for (int c = 0; c < 2; ++c) {
      blas.set(counts[c]);
      const int back = blas.get();
      timeGemm(1600, d);
      std::vector<double> s;
      for (int r = 0; r < 3; ++r) s.push_back(timeGemm(1600, d));
      t[c] = median(s);
      std::printf("set %d: read back %d, dgemm 1600 %.1f ms\n", counts[c], back, 1e3 * t[c]);
    }
    std::printf("dgemm 1600, 8 threads over 1: %.2fx\n", t[0] / t[1]);
  }

  // The setter's cost, changing the count each call and setting the same one.
  {
    const int calls = 2000;
    auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) blas.set(i % 2 != 0 ? 8 : 1);
    const double changing = seconds(t0, Clock::now()) / calls;
    t0 = Clock::now();
    for (int i = 0; i < calls; ++i) blas.set(1);
    const double same = seconds(t0, Clock::now()) / calls;
    std::printf("setter: %.2f us changing 1 <-> 8, %.2f us setting 1 again\n", 1e6 * changing, 1e6 * same);
  }

  std::printf("\nspeed-up over %d thread(s) (medians of %d rounds); rule: the count blasThreadsFor chooses "
              "for %d cores\n",
              counts[0], rounds, cores);
  std::printf("%-8s %5s %10s %9s", "op", "n", "Mflop", "base (ms)");
  for (int c = 1; c < columns; ++c) std::printf(" %6d", counts[c]);
  std::printf(" %5s %6s\n", "rule", "x");
  for (const Operation& op : kOperations) {
    for (int n : orders) {
      std::vector<double>* d = makeData(n);
      const int rule = barrier::blasThreadsFor(op.flops(n), cores);
      std::vector<std::vector<double>> times(columns + 1);
      for (int r = 0; r < rounds; ++r) {
        for (int c = 0; c <= columns; ++c) {
          blas.set(c < columns ? counts[c] : rule);
          op.run(n, d);  // the threads awake, the data in cache as in a solve
          times[c].push_back(timeCall(op, n, d));
        }
      }
      const double base = median(times[0]);
      std::printf("%-8s %5d %10.2f %9.3f", op.name, n, op.flops(n) / 1e6, 1e3 * base);
      for (int c = 1; c < columns; ++c) std::printf(" %6.2f", base / median(times[c]));
      std::printf(" %5d %6.2f\n", rule, base / median(times[columns]));
      std::fflush(stdout);
    }
  }
  blas.set(start);
  return 0;
}
