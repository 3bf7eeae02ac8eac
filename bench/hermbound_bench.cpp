// The Hermitian bound barrier terms for orders n = 10, 20, 40:
//   HermKernels   - embedding, LAPACK inversion and the written-out terms
//                   (the work of one hermceil call without the host),
//   HermceilCall  - the whole hermceil deliverable through the embedded host,
//                   beside hessian_floor (the same outputs created and
//                   written once, through the same host path),
//   DenseTraces   - the same terms from the definitions: W Z_v for every
//                   variable v by one dgemm over the stacked Z_v, then every
//                   trace(W Z_v W Z_w) by one dgemm of the vectorised products.
// DenseTraces reports "ratio", its time per call over that of HermKernels,
// and "over_call", its time over that of the hermceil call made in the same
// iterations; it checks once that the dense terms and the kernels agree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "parallel/threads.h"
#include "hermbound/embedding.h"
#include "medians.h"
#include "mexhost/host.h"

extern "C" {
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork,
             int* info);
}

namespace {

// One symmetric and one skew block of order n: X at 0, Y at n(n+1)/2, V = n^2.
// The slack 2I - (X + iY) is positive definite: the entries are below 1/(2n).
struct Problem {
  int n, V, oX = 0, oY, m;
  std::vector<double> point, boundRe, boundIm;
  explicit Problem(int order) : n(order), V(order * order), oY(order * (order + 1) / 2), m(2 * order) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(-0.5 / n, 0.5 / n);
    point.resize(V);
    for (double& x : point) x = u(rng);
    boundRe.assign(n * n, 0.0);
    boundIm.assign(n * n, 0.0);
    for (int k = 0; k < n; ++k) boundRe[k * n + k] = 2.0;
  }
  std::vector<double> layout() const { return {1, 1, 0, 0, double(n), double(n)}; }
};

struct Workspace {
  std::vector<double> Z, W, work;
  std::vector<int> ipiv;
  explicit Workspace(int m) : Z(m * m), W(m * m), work(64 * m), ipiv(m) {}
};

void embedAndInvert(const Problem& p, Workspace& ws) {
  barrier::hermEmbedding({p.n, p.oX, p.oY, 1.0}, p.point.data(), {p.boundRe.data(), p.boundIm.data(), p.n},
                         {ws.Z.data(), p.m});
  ws.W = ws.Z;
  int info = 0, lwork = static_cast<int>(ws.work.size());
  dgetrf_(&p.m, &p.m, ws.W.data(), &p.m, ws.ipiv.data(), &info);
  dgetri_(&p.m, ws.W.data(), &p.m, ws.ipiv.data(), ws.work.data(), &lwork, &info);
}

void kernelTerms(const Problem& p, Workspace& ws, std::vector<double>& g, std::vector<double>& H) {
  embedAndInvert(p, ws);
  std::fill(g.begin(), g.end(), 0.0);
  std::fill(H.begin(), H.end(), 0.0);
  barrier::hermDerivatives({p.n, p.oX, p.oY, 1.0}, {ws.W.data(), p.m}, g.data(), {H.data(), p.V});
}

// Z_v = dZ/dv for every variable, side by side: an m x (m V) matrix.
std::vector<double> stackedDerivatives(const Problem& p) {
  const int m = p.m, n = p.n;
  std::vector<double> S(static_cast<std::size_t>(m) * m * p.V, 0.0);
  auto at = [&](int v, int i, int j) -> double& { return S[(static_cast<std::size_t>(v) * m + j) * m + i]; };
  int v = p.oX;
  for (int k = 0; k < n; ++k)
    for (int l = k; l < n; ++l, ++v) {
      at(v, k, l) = at(v, l, k) = at(v, n + k, n + l) = at(v, n + l, n + k) = -1.0;
    }
  v = p.oY;
  for (int k = 0; k < n; ++k)
    for (int l = k + 1; l < n; ++l, ++v) {
      at(v, k, n + l) = at(v, n + l, k) = -1.0;
      at(v, l, n + k) = at(v, n + k, l) = 1.0;
    }
  return S;
}

struct Dense {
  std::vector<double> stack, A, At;
  explicit Dense(const Problem& p)
      : stack(stackedDerivatives(p)), A(stack.size()), At(stack.size()) {}
};

void denseTerms(const Problem& p, Workspace& ws, Dense& d, std::vector<double>& g, std::vector<double>& H) {
  embedAndInvert(p, ws);
  const int m = p.m, cols = m * p.V, mm = m * m;
  const double one = 1.0, zero = 0.0;
  dgemm_("N", "N", &m, &cols, &m, &one, ws.W.data(), &m, d.stack.data(), &m, &zero, d.A.data(), &m);
  for (int v = 0; v < p.V; ++v) {
    const double* a = d.A.data() + static_cast<std::size_t>(v) * mm;
    double* at = d.At.data() + static_cast<std::size_t>(v) * mm;
    double trace = 0.0;
    for (int j = 0; j < m; ++j) {
      trace += a[j * m + j];
      for (int i = 0; i < m; ++i) at[i * m + j] = a[j * m + i];
    }
    g[v] = -trace;
  }
  // H(v, w) = vec(W Z_v) . vec((W Z_w)^T)
  dgemm_("T", "N", &p.V, &p.V, &mm, &one, d.A.data(), &mm, d.At.data(), &mm, &zero, H.data(), &p.V);
}

void HermKernels(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  Workspace ws(p.m);
  std::vector<double> g(p.V), H(static_cast<std::size_t>(p.V) * p.V);
  for (auto _ : state) {
    kernelTerms(p, ws, g, H);
    benchmark::DoNotOptimize(H.data());
  }
  state.counters["V"] = p.V;
}

const mexhost::Deliverable& hermceil() {
  static const mexhost::Deliverable d(mexhost::deliverablePath("hermceil"));
  return d;
}

// The inputs of one hermceil call on the problem, with zero gradientIn and
// hessianIn.
std::vector<mexhost::Array> callInputs(const Problem& p) {
  using mexhost::Array;
  return {Array::row(p.layout()),     Array::column(p.point),     Array::scalar(1), Array::scalar(1),
          Array(p.n, p.n, p.boundRe), Array(p.n, p.n, p.boundIm), Array(p.V, 1),    Array(p.V, p.V)};
}

// hermceil through the host, and in every iteration hessian_floor with the
// same inputs, creating and writing a V x 1, a V x V and two 2n x 2n outputs:
// counters floor_ms and over_floor.
void HermceilCall(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  static const mexhost::Deliverable floor(mexhost::deliverablePath("hessian_floor"));
  using mexhost::Array;
  const std::vector<Array> inputs = callInputs(p);
  std::vector<Array> floorInputs = {Array::row({double(p.V), double(p.m)})};
  floorInputs.insert(floorInputs.end(), inputs.begin(), inputs.end());
  double callTotal = 0.0, floorTotal = 0.0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    {
      const mexhost::CallResult r = hermceil().call(4, inputs);
      if (r.failed) {
        state.SkipWithError(r.error.c_str());
        break;
      }
      benchmark::DoNotOptimize(r.outputs.data());
    }
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(t);
    callTotal += t;
    t0 = std::chrono::steady_clock::now();
    {
      const mexhost::CallResult f = floor.call(4, floorInputs);
      benchmark::DoNotOptimize(f.outputs.data());
    }
    floorTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["V"] = p.V;
  state.counters["floor_ms"] = 1e3 * floorTotal / static_cast<double>(state.iterations());
  state.counters["over_floor"] = callTotal / floorTotal;
}

// hermceil on all cores (OMP_NUM_THREADS set to the CPUs the process may use
// for the call only) and, in the same iterations, hessian_floor on one thread
// and on as many: counters threads and the medians of the iterations
// call_ms, floor1_ms, floorT_ms, with over_floor1 and over_floorT the ratios
// between them.
void HermceilThreads(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  static const mexhost::Deliverable floor(mexhost::deliverablePath("hessian_floor"));
  using mexhost::Array;
  const std::vector<Array> inputs = callInputs(p);
  const char* saved = std::getenv("OMP_NUM_THREADS");
  const std::string restore = saved ? saved : "";
  unsetenv("OMP_NUM_THREADS");
  const int threads = barrier::configuredThreads();
  const std::string all = std::to_string(threads);
  std::vector<Array> floor1 = {Array::row({double(p.V), double(p.m), 1.0})};
  std::vector<Array> floorT = {Array::row({double(p.V), double(p.m), double(threads)})};
  floor1.insert(floor1.end(), inputs.begin(), inputs.end());
  floorT.insert(floorT.end(), inputs.begin(), inputs.end());
  std::vector<double> callTimes, floor1Times, floorTTimes;
  const auto since = [](std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    setenv("OMP_NUM_THREADS", all.c_str(), 1);
    auto t0 = std::chrono::steady_clock::now();
    {
      const mexhost::CallResult r = hermceil().call(4, inputs);
      if (r.failed) {
        state.SkipWithError(r.error.c_str());
        break;
      }
      benchmark::DoNotOptimize(r.outputs.data());
    }
    const double t = since(t0);
    state.SetIterationTime(t);
    callTimes.push_back(t);
    setenv("OMP_NUM_THREADS", "1", 1);
    t0 = std::chrono::steady_clock::now();
    {
      const mexhost::CallResult f = floor.call(4, floor1);
      benchmark::DoNotOptimize(f.outputs.data());
    }
    floor1Times.push_back(since(t0));
    t0 = std::chrono::steady_clock::now();
    {
      const mexhost::CallResult f = floor.call(4, floorT);
      benchmark::DoNotOptimize(f.outputs.data());
    }
    floorTTimes.push_back(since(t0));
  }
  if (saved) {
    setenv("OMP_NUM_THREADS", restore.c_str(), 1);
  } else {
    unsetenv("OMP_NUM_THREADS");
  }
  state.counters["V"] = p.V;
  state.counters["threads"] = threads;
  bench::setFloorCounters(state, callTimes, floor1Times, floorTTimes);
}

// Timed hermceil calls after each evaluation of the dense terms.
constexpr int kTimedCalls = 2;

void DenseTraces(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  Workspace ws(p.m);
  Dense dense(p);
  std::vector<double> g(p.V), H(static_cast<std::size_t>(p.V) * p.V);
  std::vector<double> gk(p.V), Hk(H.size());

  // The kernels' time per call, and agreement of the two on the terms.
  double kernelSeconds = 1e300;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    kernelTerms(p, ws, gk, Hk);
    kernelSeconds = std::min(kernelSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  denseTerms(p, ws, dense, g, H);
  double worst = 0.0;
  for (int v = 0; v < p.V; ++v) {
    worst = std::max(worst, std::fabs(g[v] - gk[v]));
    for (int w = v; w < p.V; ++w) {
      const std::size_t k = static_cast<std::size_t>(w) * p.V + v;
      worst = std::max(worst, std::fabs(H[k] - Hk[k]));
    }
  }
  if (!(worst < 1e-10)) {
    state.SkipWithError("the dense traces and the kernels disagree");
    return;
  }

  // The hermceil call runs in every iteration too, so that dense and call
  // are compared under the same conditions.
  const std::vector<mexhost::Array> inputs = callInputs(p);
  double denseSeconds = 0.0, callSeconds = 0.0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    denseTerms(p, ws, dense, g, H);
    benchmark::DoNotOptimize(H.data());
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    denseSeconds += t;
    state.SetIterationTime(t);
    // The first call after the dense terms warms up, untimed (caches and the
    // allocator's free memory were taken by the dense arrays).
    for (int rep = 0; rep <= kTimedCalls; ++rep) {
      t0 = std::chrono::steady_clock::now();
      {
        const mexhost::CallResult r = hermceil().call(4, inputs);
        benchmark::DoNotOptimize(r.outputs.data());
      }
      if (rep > 0) callSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  state.counters["V"] = p.V;
  state.counters["ratio"] = denseSeconds / static_cast<double>(state.iterations()) / kernelSeconds;
  state.counters["call_ms"] = 1e3 * callSeconds / static_cast<double>(kTimedCalls * state.iterations());
  state.counters["over_call"] = denseSeconds * kTimedCalls / callSeconds;
}

}  // namespace

BENCHMARK(HermKernels)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(HermceilCall)->Arg(10)->Arg(20)->Arg(40)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(HermceilThreads)->Arg(20)->Arg(40)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DenseTraces)->Arg(10)->Arg(20)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
