// detbarrier through the embedded host, beside the least any such call costs
// and beside the dense trace formula of a generic solver:
//   ValuePath/m         - M(x) only, a few blocks of every kind, order m;
//   LyapunovCall/n      - derivatives of one symmetric block of order n with
//                         the cross term C = [I 0], D = [A 0] and the plus
//                         term [0 I] (M of order 2n, V = n(n+1)/2). Each
//                         iteration also calls hessian_floor for the same V
//                         (create and write a V x V and a V x 1 output through
//                         the host): counters floor_ms and over_floor;
//   LyapunovDense/n     - the same derivatives by the dense trace formula:
//                         R = chol(M), F_v = R^-T D_v R^-1 for every
//                         variable v, H = F'F with F the m^2 x V matrix of the
//                         vectorised F_v (dsyrk), g_v = -trace(F_v). Each
//                         iteration also makes the call itself: counters
//                         call_ms and over_call (dense time over call time,
//                         both measured in the same iterations);
//   MixCall/s/cross     - every kind mixed (scale s), crossTerms 0 or 1, with
//                         the floor interleaved as above;
//   MixDense/s/cross    - the dense formula for the mix (the full Hessian),
//                         with the call interleaved as for LyapunovDense;
//   LyapunovThreads/n, MixThreads/s/cross
//                       - the call on all cores (OMP_NUM_THREADS set to the
//                         CPUs the process may use for the call only), and
//                         in the same iterations hessian_floor on one thread
//                         and on as many threads: counters threads and the
//                         medians of the iterations call_ms, floor1_ms,
//                         floorT_ms, with over_floor1 and over_floorT the
//                         ratios between them;
//   SymKernel/m         - the symmetric kernel (Hessian and gradient) for a
//                         block of order 40 with one plus and one cross term,
//                         coefficient rows of m columns; SymCall/m the whole
//                         call for the same problems.
// Every dense benchmark checks once, untimed, that the call and the formula
// give the same gradient and Hessian. The counter peak_MB is the most memory
// the call held at once in host arrays and scratch, out_MB its outputs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "parallel/threads.h"
#include "detbarrier/derivatives.h"
#include "tests/support/detbarrier_problem.h"
#include "lyapunov.h"
#include "medians.h"
#include "mexhost/host.h"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc);
}

namespace {

using detbarrier_test::Array;
using detbarrier_test::Problem;
using detbarrier_test::ProblemShape;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

const mexhost::Deliverable& detbarrier() {
  static const mexhost::Deliverable d(mexhost::deliverablePath("detbarrier"));
  return d;
}

const mexhost::Deliverable& hessianFloor() {
  static const mexhost::Deliverable d(mexhost::deliverablePath("hessian_floor"));
  return d;
}

// ---- problems ----

// Every kind, several blocks each, sizes growing with s; M of order 10 s.
ProblemShape mixShape(int s) {
  ProblemShape sh;
  sh.m = 10 * s;
  sh.symOrder = {4 * s, 3 * s};
  sh.symTerms = {{{1, 1, 1}}, {{1, 0, 1}}};
  sh.skewOrder = {3 * s, 2 * s};
  sh.skewTerms = {1, 2};
  sh.rectDims = {{{2 * s, 2 * s}}, {{s, 3 * s}}};
  sh.rectTerms = {1, 1};
  sh.scalarTerms.assign(4 * s, {{1, 1}});
  return sh;
}

// A few blocks of every kind for the value path, M of order m.
ProblemShape valueShape(int m) {
  ProblemShape sh;
  sh.m = m;
  sh.symOrder = {4, 3, 2};
  sh.symTerms = {{{1, 1, 1}}, {{2, 0, 1}}, {{0, 1, 1}}};
  sh.skewOrder = {3, 2};
  sh.skewTerms = {2, 1};
  sh.rectDims = {{{2, 3}}, {{3, 1}}};
  sh.rectTerms = {1, 2};
  sh.scalarTerms = {{{1, 0}}, {{0, 1}}, {{1, 1}}};
  return sh;
}

const Problem& cachedProblem(const std::string& key, Problem (*make)(int), int arg) {
  static std::map<std::string, std::unique_ptr<Problem>> cache;
  auto& slot = cache[key + std::to_string(arg)];
  if (!slot) slot = std::make_unique<Problem>(make(arg));
  return *slot;
}

Problem makeMix(int s) { return detbarrier_test::makeProblem(mixShape(s), 11); }
Problem makeValue(int m) { return detbarrier_test::makeProblem(valueShape(m), 13); }
Problem makeSymM(int m) {
  ProblemShape sh;
  sh.m = m;
  sh.symOrder = {40};
  sh.symTerms = {{{1, 0, 1}}};
  return detbarrier_test::makeProblem(sh, 17, 0.3 / 40);
}

// ---- the dense trace formula ----

// D_v = dM/dx_v for every variable v: V matrices of order m side by side.
class DerivativeStack {
 public:
  explicit DerivativeStack(const Problem& p) : m_(p.shape.m), mm_(size_t(m_) * m_), D(mm_ * p.V, 0.0) {
    int v = 0;
    int pa = 0, pb = 0, pc = 0;
    for (size_t k = 0; k < p.shape.symOrder.size(); ++k) {
      const int t = p.shape.symOrder[k];
      const auto& terms = p.shape.symTerms[k];
      for (int r = 0; r < t; ++r)
        for (int s = r; s < t; ++s, ++v) {
          const double half = r == s ? 0.5 : 1.0;
          for (int q = 0; q < terms[0]; ++q) pair(v, p.symPlus, pa + q * t + r, p.symPlus, pa + q * t + s, half);
          for (int q = 0; q < terms[1]; ++q)
            pair(v, p.symMinus, pb + q * t + r, p.symMinus, pb + q * t + s, -half);
          for (int q = 0; q < terms[2]; ++q) {
            const int c = pc + q * t;
            pair(v, p.symCrossLeft, c + r, p.symCrossRight, c + s, 1.0);
            if (r != s) pair(v, p.symCrossLeft, c + s, p.symCrossRight, c + r, 1.0);
          }
        }
      pa += t * terms[0];
      pb += t * terms[1];
      pc += t * terms[2];
    }
    int row = 0;
    for (size_t k = 0; k < p.shape.skewOrder.size(); ++k) {
      const int t = p.shape.skewOrder[k], T = p.shape.skewTerms[k];
      for (int i = 0; i < t; ++i)
        for (int j = i + 1; j < t; ++j, ++v)
          for (int q = 0; q < T; ++q) {
            pair(v, p.skewRight, row + q * t + i, p.skewLeft, row + q * t + j, 1.0);
            pair(v, p.skewRight, row + q * t + j, p.skewLeft, row + q * t + i, -1.0);
          }
      row += t * T;
    }
    int lr = 0, rr = 0;
    for (size_t k = 0; k < p.shape.rectDims.size(); ++k) {
      const int h = p.shape.rectDims[k][0], w = p.shape.rectDims[k][1], T = p.shape.rectTerms[k];
      for (int j = 0; j < w; ++j)
        for (int i = 0; i < h; ++i, ++v)
          for (int q = 0; q < T; ++q) pair(v, p.rectLeft, lr + q * h + i, p.rectRight, rr + q * w + j, 1.0);
      lr += h * T;
      rr += w * T;
    }
    int plus = 0, minus = 0;
    for (size_t k = 0; k < p.shape.scalarTerms.size(); ++k, ++v) {
      for (int q = 0; q < p.shape.scalarTerms[k][0]; ++q, ++plus)
        pair(v, p.scalarFactorsT, plus, p.scalarFactorsT, plus, 0.5);
      for (int q = 0; q < p.shape.scalarTerms[k][1]; ++q, ++minus)
        pair(v, p.scalarFactorsT, p.nPlus + minus, p.scalarFactorsT, p.nPlus + minus, -0.5);
    }
  }

  int m_;
  size_t mm_;
  std::vector<double> D;

 private:
  // D_v += s (u w' + w u') for u = row ur of U and w = row wr of W.
  void pair(int v, const Array& U, int ur, const Array& W, int wr, double s) {
    double* d = D.data() + mm_ * size_t(v);
    for (int j = 0; j < m_; ++j) {
      const double uj = U(ur, j), wj = W(wr, j);
      for (int i = 0; i < m_; ++i) d[i + size_t(j) * m_] += s * (U(ur, i) * wj + W(wr, i) * uj);
    }
  }
};

struct DenseWork {
  int m, V;
  std::vector<double> R, F, H, g;
  DenseWork(int m_, int V_) : m(m_), V(V_), R(size_t(m) * m), F(size_t(m) * m * V), H(size_t(V) * V), g(V) {}
};

void denseTraces(const double* M, const DerivativeStack& d, DenseWork& w) {
  const int m = w.m, V = w.V, mm = m * m, cols = m * V;
  const double one = 1.0, zero = 0.0;
  int info = 0;
  std::copy(M, M + mm, w.R.begin());
  dpotrf_("U", &m, w.R.data(), &m, &info);
  std::copy(d.D.begin(), d.D.end(), w.F.begin());
  // R^-T D_v for every v, then its transpose D_v R^-1, then R^-T D_v R^-1.
  dtrsm_("L", "U", "T", "N", &m, &cols, &one, w.R.data(), &m, w.F.data(), &m);
  for (int v = 0; v < V; ++v) {
    double* f = w.F.data() + size_t(v) * mm;
    for (int j = 0; j < m; ++j)
      for (int i = j + 1; i < m; ++i) std::swap(f[i + j * m], f[j + i * m]);
  }
  dtrsm_("L", "U", "T", "N", &m, &cols, &one, w.R.data(), &m, w.F.data(), &m);
  for (int v = 0; v < V; ++v) {
    const double* f = w.F.data() + size_t(v) * mm;
    double t = 0.0;
    for (int i = 0; i < m; ++i) t += f[i + i * m];
    w.g[v] = -t;
  }
  dsyrk_("U", "T", &V, &mm, &one, w.F.data(), &mm, &zero, w.H.data(), &V);
  for (int j = 0; j < V; ++j)
    for (int i = j + 1; i < V; ++i) w.H[i + size_t(j) * V] = w.H[j + size_t(i) * V];
}

// Largest difference of the call's gradient and Hessian from the dense ones,
// relative to the largest Hessian entry. Kinds without cross terms: only the
// blocks inside one kind are compared, the others must be 0.
double disagreement(const mexhost::CallResult& r, const DenseWork& w, const std::vector<int>& kindOf) {
  const Array& g = r.outputs[2];
  const Array& H = r.outputs[3];
  double scale = 0.0, worst = 0.0;
  for (double h : w.H) scale = std::max(scale, std::fabs(h));
  for (int v = 0; v < w.V; ++v) worst = std::max(worst, std::fabs(g.re[v] - w.g[v]));
  for (int j = 0; j < w.V; ++j)
    for (int i = 0; i < w.V; ++i) {
      const double want = kindOf.empty() || kindOf[i] == kindOf[j] ? w.H[i + size_t(j) * w.V] : 0.0;
      worst = std::max(worst, std::fabs(H(i, j) - want));
    }
  return worst / std::max(scale, 1.0);
}

std::vector<int> kindsOf(const Problem& p) {
  std::vector<int> k(p.V, 3);
  std::fill(k.begin(), k.begin() + p.symLen, 0);
  std::fill(k.begin() + p.symLen, k.begin() + p.symLen + p.skewLen, 1);
  std::fill(k.begin() + p.symLen + p.skewLen, k.begin() + p.symLen + p.skewLen + p.rectLen, 2);
  return k;
}

// ---- benchmark bodies ----

double megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

double outputBytes(const mexhost::CallResult& r) {
  double b = 0;
  for (const Array& a : r.outputs) b += 8.0 * a.size();
  return b;
}

// The call, timed, with hessian_floor for the same V run in every iteration
// under the same conditions.
void callWithFloor(benchmark::State& state, const Problem& p, double crossTerms) {
  const std::vector<Array> inputs = p.inputs(0.0, crossTerms);
  std::vector<Array> floorInputs = {Array::row({double(p.V)})};
  floorInputs.insert(floorInputs.end(), inputs.begin(), inputs.end());
  double callTotal = 0.0, floorTotal = 0.0;
  mexhost::CallResult last;
  bool kept = false;
  for (auto _ : state) {
    auto t0 = Clock::now();
    {
      mexhost::CallResult r = detbarrier().call(4, inputs);
      if (r.failed) {
        state.SkipWithError(r.error.c_str());
        return;
      }
      benchmark::DoNotOptimize(r.outputs.data());
      const double t = seconds(t0);
      callTotal += t;
      state.SetIterationTime(t);
      if (!kept) {
        last = std::move(r);
        kept = true;
      }
    }
    t0 = Clock::now();
    {
      mexhost::CallResult f = hessianFloor().call(2, floorInputs);
      benchmark::DoNotOptimize(f.outputs.data());
    }
    floorTotal += seconds(t0);
  }
  const double n = double(state.iterations());
  state.counters["V"] = p.V;
  state.counters["m"] = p.shape.m;
  state.counters["floor_ms"] = 1e3 * floorTotal / n;
  state.counters["over_floor"] = callTotal / floorTotal;
  state.counters["peak_MB"] = megabytes(double(last.peakBytes));
  state.counters["out_MB"] = megabytes(outputBytes(last));
}

// Timed calls after each iteration of the dense formula.
constexpr int kTimedCalls = 2;

// The call on all cores beside the floor on one thread and on as many
// threads, in the same iterations. The rest of the benchmarks run with
// OMP_NUM_THREADS as the environment sets it (make bench: 1).
void callOnAllCores(benchmark::State& state, const Problem& p, double crossTerms) {
  const std::vector<Array> inputs = p.inputs(0.0, crossTerms);
  const char* saved = std::getenv("OMP_NUM_THREADS");
  const std::string restore = saved ? saved : "";
  unsetenv("OMP_NUM_THREADS");
  const int threads = barrier::configuredThreads();
  std::vector<Array> floor1 = {Array::row({double(p.V), 0.0, 1.0})}, floorT = {Array::row({double(p.V), 0.0, double(threads)})};
  const std::string all = std::to_string(threads);
  std::vector<double> callTimes, floor1Times, floorTTimes;
  for (auto _ : state) {
    setenv("OMP_NUM_THREADS", all.c_str(), 1);
    auto t0 = Clock::now();
    {
      mexhost::CallResult r = detbarrier().call(4, inputs);
      if (r.failed) {
        state.SkipWithError(r.error.c_str());
        return;
      }
      benchmark::DoNotOptimize(r.outputs.data());
      const double t = seconds(t0);
      callTimes.push_back(t);
      state.SetIterationTime(t);
    }
    setenv("OMP_NUM_THREADS", "1", 1);
    t0 = Clock::now();
    {
      mexhost::CallResult f = hessianFloor().call(2, floor1);
      benchmark::DoNotOptimize(f.outputs.data());
    }
    floor1Times.push_back(seconds(t0));
    t0 = Clock::now();
    {
      mexhost::CallResult f = hessianFloor().call(2, floorT);
      benchmark::DoNotOptimize(f.outputs.data());
    }
    floorTTimes.push_back(seconds(t0));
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

void denseFormula(benchmark::State& state, const Problem& p, double crossTerms) {
  const mexhost::CallResult r = detbarrier().call(4, p.inputs(0.0, crossTerms));
  if (r.failed) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  const DerivativeStack d(p);
  DenseWork w(p.shape.m, p.V);
  denseTraces(r.outputs[0].re.data(), d, w);
  const double worst = disagreement(r, w, crossTerms == 1.0 ? std::vector<int>() : kindsOf(p));
  if (!(worst < 1e-9)) {
    state.SkipWithError(("the dense formula and detbarrier disagree by " + std::to_string(worst)).c_str());
    return;
  }
  // The call runs in every iteration too, outside the framework's timing, so
  // that the two are compared under the same conditions on a shared machine.
  const std::vector<Array> inputs = p.inputs(0.0, crossTerms);
  double denseTotal = 0.0, callTotal = 0.0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    denseTraces(r.outputs[0].re.data(), d, w);
    benchmark::DoNotOptimize(w.H.data());
    const double t = seconds(t0);
    denseTotal += t;
    state.SetIterationTime(t);
    // The first call after the dense formula finds the caches and the
    // allocator's free memory taken by the formula's large arrays; it warms
    // up, untimed, as every benchmark's first iterations do.
    for (int rep = 0; rep <= kTimedCalls; ++rep) {
      t0 = Clock::now();
      {
        const mexhost::CallResult c = detbarrier().call(4, inputs);
        benchmark::DoNotOptimize(c.outputs.data());
      }
      if (rep > 0) callTotal += seconds(t0);
    }
  }
  state.counters["V"] = p.V;
  state.counters["m"] = p.shape.m;
  state.counters["rel_diff"] = worst;
  state.counters["call_ms"] = 1e3 * callTotal / double(kTimedCalls * state.iterations());
  state.counters["over_call"] = denseTotal * kTimedCalls / callTotal;
}

void ValuePath(benchmark::State& state) {
  const Problem& p = cachedProblem("value", makeValue, int(state.range(0)));
  const std::vector<Array> inputs = p.inputs(1.0, 0.0);
  for (auto _ : state) {
    const mexhost::CallResult r = detbarrier().call(2, inputs);
    if (r.failed) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(r.outputs.data());
  }
  state.counters["V"] = p.V;
}

void LyapunovCall(benchmark::State& state) {
  callWithFloor(state, cachedProblem("lyap", bench::lyapunovProblem, int(state.range(0))), 0.0);
}

void LyapunovDense(benchmark::State& state) {
  denseFormula(state, cachedProblem("lyap", bench::lyapunovProblem, int(state.range(0))), 0.0);
}

void MixCall(benchmark::State& state) {
  callWithFloor(state, cachedProblem("mix", makeMix, int(state.range(0))), double(state.range(1)));
}

void MixDense(benchmark::State& state) {
  denseFormula(state, cachedProblem("mix", makeMix, int(state.range(0))), double(state.range(1)));
}

// GramSym of a problem with one symmetric block: J M^-1 J' by LAPACK.
std::vector<double> symGram(const Problem& p) {
  const int m = p.shape.m, n = p.np + p.nm + 2 * p.nc;
  const mexhost::Values denseM = detbarrier_test::denseM(p, p.x).re;
  std::vector<double> J(size_t(n) * m), X, M(denseM.begin(), denseM.end());
  const Array* sections[4] = {&p.symPlus, &p.symMinus, &p.symCrossLeft, &p.symCrossRight};
  int row = 0;
  for (const Array* s : sections)
    for (size_t i = 0; i < s->rows; ++i, ++row)
      for (int k = 0; k < m; ++k) J[row + size_t(k) * n] = (*s)(i, k);
  X.resize(size_t(m) * n);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < m; ++k) X[k + size_t(i) * m] = J[i + size_t(k) * n];
  int info = 0;
  dpotrf_("U", &m, M.data(), &m, &info);
  dpotrs_("U", &m, &n, M.data(), &m, X.data(), &m, &info);
  std::vector<double> G(size_t(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int k = 0; k < m; ++k) s += J[i + size_t(k) * n] * X[k + size_t(j) * m];
      G[i + size_t(j) * n] = s;
    }
  return G;
}

void LyapunovThreads(benchmark::State& state) {
  callOnAllCores(state, cachedProblem("lyap", bench::lyapunovProblem, int(state.range(0))), 0.0);
}

void MixThreads(benchmark::State& state) {
  callOnAllCores(state, cachedProblem("mix", makeMix, int(state.range(0))), double(state.range(1)));
}

void SymKernel(benchmark::State& state) {
  const Problem& p = cachedProblem("symm", makeSymM, int(state.range(0)));
  const std::vector<double> G = symGram(p);
  const int n = p.np + p.nm + 2 * p.nc;
  std::vector<double> H(size_t(p.V) * p.V), g(p.V);
  const int32_t order[1] = {40}, plus[1] = {1}, minus[1] = {0}, cross[1] = {1};
  barrier::BlockLayout L;
  L.nSym = 1;
  L.symOrder = order;
  barrier::TermCounts c;
  c.symPlusCount = plus;
  c.symMinusCount = minus;
  c.symCrossCount = cross;
  c.symPlusRows = p.np;
  c.symMinusRows = p.nm;
  c.symCrossRows = p.nc;
  for (auto _ : state) {
    barrier::symDerivatives(L, c, G.data(), n, H.data(), p.V, g.data());
    benchmark::DoNotOptimize(H.data());
  }
  state.counters["V"] = p.V;
  state.counters["m"] = p.shape.m;
}

void SymCall(benchmark::State& state) {
  const Problem& p = cachedProblem("symm", makeSymM, int(state.range(0)));
  const std::vector<Array> inputs = p.inputs(0.0, 0.0);
  for (auto _ : state) {
    const mexhost::CallResult r = detbarrier().call(4, inputs);
    if (r.failed) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(r.outputs.data());
  }
  state.counters["V"] = p.V;
  state.counters["m"] = p.shape.m;
}

}  // namespace

BENCHMARK(ValuePath)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond);
BENCHMARK(LyapunovCall)
    ->Arg(10)
    ->DenseRange(20, 100, 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LyapunovDense)->Arg(10)->Arg(20)->Arg(40)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MixCall)->ArgsProduct({{2, 4}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MixDense)->ArgsProduct({{2, 4}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LyapunovThreads)->Arg(20)->Arg(40)->Arg(60)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MixThreads)->ArgsProduct({{4}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SymKernel)->Arg(25)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(SymCall)->Arg(25)->Arg(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
