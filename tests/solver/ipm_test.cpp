// The compiled interior-point iteration on small problems whose answers are
// known: optima, infeasibility and unboundedness certificates, the stalled
// status, the history array, and the host's memory after every solve. The
// host here allocates with calloc and computes the Newton matrix densely
// from the coefficients, independently of the solver's own products.
#include "solver/ipm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dense/lapack.h"

namespace lmisolve {
namespace {

using Vec = std::vector<double>;

// --- problem descriptions -----------------------------------------------------

// One LMI: M(x) = M0 + sum_i x_i A_i, every matrix m x m (symmetric, so the
// order of the entries in the lists does not matter).
struct LmiSpec {
  Vec M0;
  std::vector<Vec> A;  // one per variable
};

struct Case {
  const char* name;
  int V;
  Vec c;
  std::vector<LmiSpec> lmi;
  std::vector<Vec> G;  // rows of G x <= h
  Vec h;
  std::vector<Vec> A;  // rows of A x = b
  Vec b;
  Vec x0;              // empty: no start given
  double optimum = 0;  // for the solved cases
  Vec xstar;           // the unique minimiser (empty: the minimiser is not unique)
};

int orderOf(const LmiSpec& s) { return static_cast<int>(std::lround(std::sqrt(static_cast<double>(s.M0.size())))); }

// Compressed columns of a dense column-major rows x cols matrix.
struct Csc {
  std::vector<int64_t> start, index;
  Vec values;
  SparseMatrix view(int64_t rows, int64_t cols) const {
    SparseMatrix s;
    s.rows = rows;
    s.cols = cols;
    s.colStart = start.data();
    s.rowIndex = index.data();
    s.values = values.data();
    return s;
  }
};

Csc cscOf(const Vec& dense, int64_t rows, int64_t cols) {
  Csc s;
  s.start.push_back(0);
  for (int64_t j = 0; j < cols; ++j) {
    for (int64_t i = 0; i < rows; ++i) {
      const double v = dense[static_cast<std::size_t>(i + j * rows)];
      if (v != 0) {
        s.index.push_back(i);
        s.values.push_back(v);
      }
    }
    s.start.push_back(static_cast<int64_t>(s.index.size()));
  }
  return s;
}

// Column-major p x V from rows.
Vec fromRows(const std::vector<Vec>& rows, int V) {
  const int p = static_cast<int>(rows.size());
  Vec a(static_cast<std::size_t>(p) * V);
  for (int r = 0; r < p; ++r)
    for (int j = 0; j < V; ++j) a[static_cast<std::size_t>(r + j * p)] = rows[r][j];
  return a;
}

enum class Storage { kDense, kSparse };
void PrintTo(Storage s, std::ostream* os) { *os << (s == Storage::kDense ? "dense F" : "sparse F"); }

// A case as the solver takes it, with every array it points into.
class Instance {
 public:
  Instance(const Case& k, Storage storage) : k_(k) {
    const int V = k.V;
    for (const LmiSpec& s : k.lmi) {
      const int m = orderOf(s);
      Vec F(static_cast<std::size_t>(m) * m * V);
      for (int i = 0; i < V; ++i) std::copy(s.A[i].begin(), s.A[i].end(), F.begin() + static_cast<std::ptrdiff_t>(i) * m * m);
      F_.push_back(F);
      Fs_.push_back(cscOf(F, static_cast<int64_t>(m) * m, V));
    }
    for (std::size_t g = 0; g < k.lmi.size(); ++g) {
      Cone c;
      c.m = orderOf(k.lmi[g]);
      c.M0 = k.lmi[g].M0.data();
      if (storage == Storage::kDense) {
        c.denseF = F_[g].data();
      } else {
        c.sparseF = Fs_[g].view(static_cast<int64_t>(c.m) * c.m, V);
      }
      cones_.push_back(c);
    }
    Gd_ = fromRows(k.G, V);
    Ad_ = fromRows(k.A, V);
    Gs_ = cscOf(Gd_, static_cast<int64_t>(k.G.size()), V);
    As_ = cscOf(Ad_, static_cast<int64_t>(k.A.size()), V);
    P.V = V;
    P.p = static_cast<int32_t>(k.G.size());
    P.q = static_cast<int32_t>(k.A.size());
    P.cones = static_cast<int32_t>(cones_.size());
    P.cone = cones_.data();
    P.G = Gs_.view(P.p, V);
    P.A = As_.view(P.q, V);
    P.h = k.h.data();
    P.b = k.b.data();
    P.c = k.c.data();
    P.x0 = k.x0.empty() ? nullptr : k.x0.data();
    P.verbose = true;
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const Case& testCase() const { return k_; }
  const Vec& F(int g) const { return F_[g]; }
  int order(int g) const { return cones_[g].m; }
  Problem P;

  // M_g(x) = M0 + L(x) (withM0) or L(x) alone.
  Vec lmiAt(int g, const double* x, bool withM0) const {
    const int m = order(g);
    const std::size_t n2 = static_cast<std::size_t>(m) * m;
    Vec M(n2, 0.0);
    if (withM0) M = k_.lmi[g].M0;
    for (int i = 0; i < P.V; ++i)
      for (std::size_t t = 0; t < n2; ++t) M[t] += x[i] * F_[g][t + i * n2];
    return M;
  }
  // G x - h (withH) or G x.
  Vec rowsAt(const double* x, bool withH) const {
    Vec r(static_cast<std::size_t>(P.p), 0.0);
    for (int i = 0; i < P.p; ++i) {
      for (int j = 0; j < P.V; ++j) r[i] += Gd_[static_cast<std::size_t>(i + j * P.p)] * x[j];
      if (withH) r[i] -= k_.h[i];
    }
    return r;
  }
  // A x - b (withB) or A x.
  Vec equalitiesAt(const double* x, bool withB) const {
    Vec r(static_cast<std::size_t>(P.q), 0.0);
    for (int i = 0; i < P.q; ++i) {
      for (int j = 0; j < P.V; ++j) r[i] += Ad_[static_cast<std::size_t>(i + j * P.q)] * x[j];
      if (withB) r[i] -= k_.b[i];
    }
    return r;
  }
  // sum_g L_g'(Z_g) - G'w - A'y (the left side of the dual constraint).
  Vec dualLeft(const double* const* Z, const double* w, const double* y) const {
    Vec r(static_cast<std::size_t>(P.V), 0.0);
    for (int j = 0; j < P.V; ++j) {
      for (int g = 0; g < P.cones; ++g) {
        const std::size_t n2 = static_cast<std::size_t>(order(g)) * order(g);
        for (std::size_t t = 0; t < n2; ++t) r[j] += F_[g][t + j * n2] * Z[g][t];
      }
      for (int i = 0; i < P.p; ++i) r[j] -= Gd_[static_cast<std::size_t>(i + j * P.p)] * w[i];
      for (int i = 0; i < P.q; ++i) r[j] -= Ad_[static_cast<std::size_t>(i + j * P.q)] * y[i];
    }
    return r;
  }
  // sum_g <M0_g, Z_g> + h'w + b'y (minus the dual objective).
  double dualConstant(const double* const* Z, const double* w, const double* y) const {
    double s = 0;
    for (int g = 0; g < P.cones; ++g)
      for (std::size_t t = 0; t < k_.lmi[g].M0.size(); ++t) s += k_.lmi[g].M0[t] * Z[g][t];
    for (int i = 0; i < P.p; ++i) s += k_.h[i] * w[i];
    for (int i = 0; i < P.q; ++i) s += k_.b[i] * y[i];
    return s;
  }

 private:
  const Case& k_;
  std::vector<Vec> F_;
  std::vector<Csc> Fs_;
  std::vector<Cone> cones_;
  Vec Gd_, Ad_;
  Csc Gs_, As_;
};

// --- the test host ------------------------------------------------------------

class TestHost final : public Host {
 public:
  explicit TestHost(const Instance& in) : in_(in) {}
  ~TestHost() override {
    for (void* b : blocks_) std::free(b);
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  void* allocate(std::size_t bytes) override {
    void* p = std::calloc(bytes > 0 ? bytes : 1, 1);
    blocks_.insert(p);
    return p;
  }
  void release(void* p) override {
    // Only what allocate gave out, and only once.
    if (blocks_.erase(p) == 1) {
      std::free(p);
    } else {
      ++faults_;
    }
  }
  void print(const char* line) override {
    for (const char* c = line; *c != '\0'; ++c) lines_ += *c == '\n';
  }
  double seconds() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  // Blocks not handed back.
  std::size_t outstanding() const { return blocks_.size(); }
  int faults() const { return faults_; }
  int lines() const { return lines_; }

 private:
  const Instance& in_;
  std::set<void*> blocks_;
  int faults_ = 0, lines_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// --- one run ------------------------------------------------------------------

// The output arrays sized exactly, so that the sanitizers and valgrind see
// any write past them.
struct Run {
  Vec x, y, w, history;
  std::vector<Vec> S, Z;
  std::vector<double*> Sp, Zp;
  Result R;
  std::size_t outstanding = 0;
  int faults = 0, lines = 0;
};

std::unique_ptr<Run> solveInstance(Instance& in, int maxiter = 100, double elapsedAtStart = 0) {
  auto run = std::make_unique<Run>();
  Problem& P = in.P;
  P.maxiter = maxiter;
  P.elapsedAtStart = elapsedAtStart;
  run->x.assign(static_cast<std::size_t>(P.V), 0.0);
  run->y.assign(static_cast<std::size_t>(P.q), 0.0);
  run->w.assign(static_cast<std::size_t>(P.p), 0.0);
  run->history.assign(static_cast<std::size_t>(kHistoryRows) * (maxiter + 1), 0.0);
  for (int g = 0; g < P.cones; ++g) {
    run->S.emplace_back(static_cast<std::size_t>(in.order(g)) * in.order(g), 0.0);
    run->Z.emplace_back(static_cast<std::size_t>(in.order(g)) * in.order(g), 0.0);
  }
  for (int g = 0; g < P.cones; ++g) {
    run->Sp.push_back(run->S[g].data());
    run->Zp.push_back(run->Z[g].data());
  }
  Result& R = run->R;
  R.x = run->x.data();
  R.y = run->y.data();
  R.w = run->w.data();
  R.S = run->Sp.data();
  R.Z = run->Zp.data();
  R.history = run->history.data();
  TestHost host(in);
  solve(P, host, R);
  run->outstanding = host.outstanding();
  run->faults = host.faults();
  run->lines = host.lines();
  return run;
}

// --- checks -------------------------------------------------------------------

double norm(const Vec& v) {
  double s = 0;
  for (double a : v) s += a * a;
  return std::sqrt(s);
}
double dot(const Vec& a, const double* b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// The smallest eigenvalue of (X + X')/2.
double minEig(const Vec& X, int m) {
  Vec a(X.size());
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) a[i + j * m] = (X[i + j * m] + X[j + i * m]) / 2;
  Vec w(static_cast<std::size_t>(m)), work(static_cast<std::size_t>(3 * m + 10));
  const blas_int N = m, LW = static_cast<blas_int>(work.size());
  blas_int info = 0;
  const char jobz = 'N', uplo = 'U';
  dsyev_(&jobz, &uplo, &N, a.data(), &N, w.data(), work.data(), &LW, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w[0];
}

// Every scale the solver's relative figures divide by: 1 + ||h|| with the
// constant terms of the LMIs counted among h.
double constraintScale(const Case& k) {
  double s = 0;
  for (double v : k.h) s += v * v;
  for (const LmiSpec& l : k.lmi)
    for (double v : l.M0) s += v * v;
  return 1 + std::sqrt(s);
}

// What every run must leave behind, whatever its status: the host's memory
// all handed back, one printed line per iteration plus the header, and the
// history: columns 0..iterations finite (the first has no step), the later
// ones still NaN. A certificate found before any iteration (inconsistent
// equalities, no constraint at all) has no figures.
void expectCommon(const Instance& in, const Run& run) {
  const Result& R = run.R;
  const bool decidedAtOnce = R.iterations == 0 && (R.status == kInfeasible || R.status == kUnbounded);
  EXPECT_EQ(run.outstanding, 0u) << "host blocks or Newton matrices not released";
  EXPECT_EQ(run.faults, 0) << "releases of memory the host did not give out, or two Newton matrices of one cone";
  if (std::strstr(R.message, "restarted from x = 0") != nullptr ||
      std::strstr(R.message, "dependent variables fixed") != nullptr) {
    EXPECT_GT(run.lines, R.iterations + 2);  // the lines of the first run come first
  } else if (std::strstr(R.message, "solved as its dual") != nullptr) {
    EXPECT_EQ(run.lines, R.iterations + 3);  // and the line that says so
  } else {
    EXPECT_EQ(run.lines, R.iterations + 2);
  }
  ASSERT_GE(R.iterations, 0);
  ASSERT_LE(R.iterations, in.P.maxiter);
  const int cols = static_cast<int>(run.history.size()) / kHistoryRows;
  double lastTime = in.P.elapsedAtStart;
  for (int j = 0; j < cols; ++j) {
    for (int i = 0; i < kHistoryRows; ++i) {
      const double v = run.history[static_cast<std::size_t>(i + j * kHistoryRows)];
      if (j > R.iterations || (j == 0 && i == 5) || (decidedAtOnce && i != 7)) {
        EXPECT_TRUE(std::isnan(v)) << "history(" << i << ", " << j << ") = " << v;
      } else {
        EXPECT_TRUE(std::isfinite(v)) << "history(" << i << ", " << j << ") = " << v;
      }
    }
    if (j <= R.iterations) {
      const double t = run.history[static_cast<std::size_t>(7 + j * kHistoryRows)];
      EXPECT_GE(t, lastTime) << "the clock of column " << j << " went back";
      lastTime = t;
    }
  }
}

// The figures of the result are those of history column j.
void expectFiguresOfColumn(const Run& run, int j) {
  const double* h = run.history.data() + static_cast<std::ptrdiff_t>(j) * kHistoryRows;
  EXPECT_EQ(run.R.primal, h[0]);
  EXPECT_EQ(run.R.dual, h[1]);
  EXPECT_EQ(run.R.gap, h[2]);
  EXPECT_EQ(run.R.pinf, h[3]);
  EXPECT_EQ(run.R.dinf, h[4]);
}

// x within tolerance of every constraint and the returned slacks its own.
void expectPrimalFeasible(const Instance& in, const Run& run, double tol) {
  const Case& k = in.testCase();
  const double* x = run.x.data();
  for (int g = 0; g < in.P.cones; ++g) {
    const Vec M = in.lmiAt(g, x, true);
    double scale = 1 + norm(k.lmi[g].M0);
    for (int i = 0; i < in.P.V; ++i) scale += std::fabs(x[i]) * norm(k.lmi[g].A[i]);
    EXPECT_GE(minEig(M, in.order(g)), -1e-7 * scale) << "LMI " << g;
    Vec d = M;
    for (std::size_t t = 0; t < d.size(); ++t) d[t] -= run.S[g][t];
    EXPECT_LE(norm(d), tol * constraintScale(k)) << "S of LMI " << g << " is not M(x)";
  }
  const Vec r = in.rowsAt(x, true);
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_LE(r[i], tol * constraintScale(k)) << "row " << i;
  EXPECT_LE(norm(in.equalitiesAt(x, true)), tol * (1 + norm(k.b)));
}

// Z >= 0 and w >= 0 (the cone part of both the dual point and the dual ray).
void expectDualCone(const Instance& in, const Run& run, double tol) {
  for (int g = 0; g < in.P.cones; ++g) {
    double scale = 1 + norm(run.Z[g]);
    EXPECT_GE(minEig(run.Z[g], in.order(g)), -tol * scale) << "Z of LMI " << g;
  }
  for (std::size_t i = 0; i < run.w.size(); ++i) EXPECT_GE(run.w[i], 0.0) << "w(" << i << ")";
}

// --- solved problems ----------------------------------------------------------

const Vec kI2 = {1, 0, 0, 1};

// min 1'x  s.t.  Diag(x) - C >= 0 for C = A + t J, A the adjacency of the
// cycle of n vertices and J the matrix of ones: the eigenvector 1 of C has
// the largest eigenvalue 2 + t n, so x = (2 + t n) 1 is the minimiser
// (unique: (Diag(x) - C) 1 = 0 forces it) and the dual's Y = 1 1' meets it.
// A cone of order n whose Newton matrix is G .* G and, for t = 0, whose
// data has a sparse pattern (the cycle and the diagonal).
Case cycleCut(const char* name, int n, double t) {
  Case k;
  k.name = name;
  k.V = n;
  k.c = Vec(n, 1.0);
  LmiSpec s;
  s.M0 = Vec(static_cast<std::size_t>(n) * n, -t);
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    s.M0[i + static_cast<std::size_t>(j) * n] -= 1;
    s.M0[j + static_cast<std::size_t>(i) * n] -= 1;
  }
  for (int i = 0; i < n; ++i) {
    Vec a(static_cast<std::size_t>(n) * n, 0.0);
    a[i + static_cast<std::size_t>(i) * n] = 1;
    s.A.push_back(a);
  }
  k.lmi.push_back(s);
  k.optimum = n * (2 + t * n);
  k.xstar = Vec(n, 2 + t * n);
  return k;
}

const std::vector<Case>& solvedCases() {
  static const std::vector<Case> cases = {
      // large cones: the sparse Newton formulas, on the data's pattern and not
      cycleCut("cycleCutOnPattern", 64, 0.0),
      cycleCut("cycleCutDenseData", 64, 0.01),
      // min y  s.t.  [1+y 0; 0 1-y] >= 0
      {"diagonal2x2", 1, {1}, {{kI2, {{1, 0, 0, -1}}}}, {}, {}, {}, {}, {}, -1, {-1}},
      // the same from a start outside the feasible set (1 - y < 0)
      {"diagonal2x2FromInfeasibleStart", 1, {1}, {{kI2, {{1, 0, 0, -1}}}}, {}, {}, {}, {}, {3}, -1, {-1}},
      // an LP, rows only: the vertex of x1 + 2 x2 <= 4 and 3 x1 + x2 <= 6
      {"rowsOnly", 2, {-1, -1}, {}, {{1, 2}, {3, 1}, {-1, 0}, {0, -1}}, {4, 6, 0, 0}, {}, {}, {}, -2.8, {1.6, 1.2}},
      // [x1 1; 1 x2] >= 0 with x1 = 4 x2: x2 = 1/2
      {"lmiWithEquality", 2, {1, 1}, {{{0, 1, 1, 0}, {{1, 0, 0, 0}, {0, 0, 0, 1}}}}, {}, {}, {{1, -4}}, {0}, {}, 2.5,
       {2, 0.5}},
      // [x1 1; 1 x2] >= 0 and [x1-1 1 0; 1 1 0; 0 0 5-x1] >= 0 (2 <= x1 <= 5),
      // x2 <= 10 not active: the bound x1 >= 2 is
      {"twoCones",
       2,
       {4, 1},
       {{{0, 1, 1, 0}, {{1, 0, 0, 0}, {0, 0, 0, 1}}},
        {{-1, 1, 0, 1, 1, 0, 0, 0, 5}, {{1, 0, 0, 0, 0, 0, 0, 0, -1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}}},
       {{0, 1}},
       {10},
       {},
       {},
       {},
       8.5,
       {2, 0.5}},
      // max t  s.t.  T - t I >= 0, T = tridiag (-1, 2, -1) of order 4: the
      // smallest eigenvalue of T, 2 - 2 cos (pi/5)
      {"smallestEigenvalue4x4",
       1,
       {-1},
       {{{2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2}, {{-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1}}}},
       {},
       {},
       {},
       {},
       {},
       -(2 - 2 * std::cos(std::acos(-1.0) / 5)),
       {2 - 2 * std::cos(std::acos(-1.0) / 5)}},
      // min y  s.t.  [1e9+y 0; 0 1e9-y] >= 0: an optimum far out is no ray
      {"wideLmi", 1, {1}, {{{1e9, 0, 0, 1e9}, {{1, 0, 0, -1}}}}, {}, {}, {}, {}, {}, -1e9, {-1e9}},
      // min 1e9 x  s.t.  1 <= x <= 2: a large cost is no dual ray
      {"largeCost", 1, {1e9}, {}, {{-1}, {1}}, {-1, 2}, {}, {}, {}, 1e9, {1}},
      // equalities only: x1 + x2 = 2, x1 = x2
      {"equalitiesOnly", 2, {1, 2}, {}, {}, {}, {{1, 1}, {1, -1}}, {2, 0}, {}, 3, {1, 1}},
      // x2 in no cone and no row, only in x2 = 2 x1: its Newton matrix is
      // singular and the equality has to regularise it
      {"variableOnlyInAnEquality", 2, {0, 1}, {{{-1}, {{1}, {0}}}}, {}, {}, {{-2, 1}}, {0}, {}, 2, {1, 2}},
      // lmiWithEquality with its equality written three times, once scaled
      {"dependentEqualities", 2, {1, 1}, {{{0, 1, 1, 0}, {{1, 0, 0, 0}, {0, 0, 0, 1}}}}, {}, {},
       {{1, -4}, {2, -8}, {1, -4}}, {0, 0, 0}, {}, 2.5, {2, 0.5}},
      // equalities only, one of them twice
      {"equalitiesOnlyDependent", 2, {1, 2}, {}, {}, {}, {{1, 1}, {1, -1}, {-3, -3}}, {2, 0, -6}, {}, 3, {1, 1}},
      // starts far from the data: a start is a hint, never worse than none
      {"diagonal2x2StartAt1e20", 1, {1}, {{kI2, {{1, 0, 0, -1}}}}, {}, {}, {}, {}, {1e20}, -1, {-1}},
      {"diagonal2x2StartAt1e50", 1, {1}, {{kI2, {{1, 0, 0, -1}}}}, {}, {}, {}, {}, {1e50}, -1, {-1}},
      {"diagonal2x2StartAt1e100", 1, {1}, {{kI2, {{1, 0, 0, -1}}}}, {}, {}, {}, {}, {-1e100}, -1, {-1}},
  };
  return cases;
}

const Case& solvedCase(const std::string& name) {
  for (const Case& k : solvedCases())
    if (name == k.name) return k;
  ADD_FAILURE() << "no solved case " << name;
  return solvedCases().front();
}

class Solved : public ::testing::TestWithParam<std::tuple<int, Storage>> {};

// Solved, at the known optimum and minimiser, with a feasible dual point of
// the same objective.
void expectKnownOptimum(const Instance& in, const Run& run) {
  const Case& k = in.testCase();
  const Result& R = run.R;
  const double tol = in.P.tol;
  expectCommon(in, run);
  ASSERT_EQ(R.status, kSolved) << R.message;
  EXPECT_NE(std::strstr(R.message, "below"), nullptr) << R.message;
  expectFiguresOfColumn(run, R.iterations);
  EXPECT_LE(R.gap, tol);
  EXPECT_LE(R.pinf, tol);
  EXPECT_LE(R.dinf, tol);

  const double scale = std::fmax(1.0, std::fabs(k.optimum));
  const double cx = dot(k.c, run.x.data());
  EXPECT_NEAR(cx, k.optimum, 1e-7 * scale);
  EXPECT_NEAR(R.primal, cx, 1e-12 * scale);
  for (int i = 0; i < static_cast<int>(k.xstar.size()); ++i) EXPECT_NEAR(run.x[i], k.xstar[i], 1e-6 * (1 + std::fabs(k.xstar[i]))) << "x(" << i << ")";
  expectPrimalFeasible(in, run, tol);

  // The dual point: in the cone, satisfying the dual constraint, with the
  // same objective.
  expectDualCone(in, run, tol);
  const Vec left = in.dualLeft(run.Zp.data(), run.w.data(), run.y.data());
  Vec res = left;
  for (int i = 0; i < k.V; ++i) res[i] -= k.c[i];
  EXPECT_LE(norm(res), tol * (1 + norm(k.c)));
  const double dual = -in.dualConstant(run.Zp.data(), run.w.data(), run.y.data());
  EXPECT_NEAR(dual, R.dual, 1e-12 * scale);
  EXPECT_NEAR(dual, k.optimum, 1e-7 * scale);
}

TEST_P(Solved, ReachesTheKnownOptimumWithAFeasiblePair) {
  const Case& k = solvedCases()[std::get<0>(GetParam())];
  Instance in(k, std::get<1>(GetParam()));
  const auto run = solveInstance(in);
  expectKnownOptimum(in, *run);
}

// Dense and sparse coefficients are two storages of one problem: the same
// point comes out.
TEST(SolvedStorage, DenseAndSparseCoefficientsGiveTheSameAnswer) {
  for (const Case& k : solvedCases()) {
    if (k.lmi.empty()) continue;
    SCOPED_TRACE(k.name);
    Instance dense(k, Storage::kDense), sparse(k, Storage::kSparse);
    const auto a = solveInstance(dense);
    const auto b = solveInstance(sparse);
    ASSERT_EQ(a->R.status, kSolved);
    ASSERT_EQ(b->R.status, kSolved);
    EXPECT_NEAR(a->R.primal, b->R.primal, 1e-9 * (1 + std::fabs(a->R.primal)));
    for (int i = 0; i < k.V; ++i) EXPECT_NEAR(a->x[i], b->x[i], 1e-7 * (1 + std::fabs(a->x[i])));
  }
}

std::string storageName(Storage s) { return s == Storage::kDense ? "dense" : "sparse"; }

// Every case with dense coefficients and, when it has LMIs, sparse ones.
template <class Cases, class HasLmi>
std::vector<std::tuple<int, Storage>> storagesOf(const Cases& cases, HasLmi hasLmi) {
  std::vector<std::tuple<int, Storage>> out;
  for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
    out.emplace_back(i, Storage::kDense);
    if (hasLmi(cases[i])) out.emplace_back(i, Storage::kSparse);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, Solved,
                         ::testing::ValuesIn(storagesOf(solvedCases(), [](const Case& k) { return !k.lmi.empty(); })),
                         [](const ::testing::TestParamInfo<std::tuple<int, Storage>>& info) {
                           return std::string(solvedCases()[std::get<0>(info.param)].name) + "_" +
                                  storageName(std::get<1>(info.param));
                         });

// --- the ways of the Newton system ---------------------------------------------

// Problems whose Newton matrix leaves the plain Cholesky factor: the QR way
// when it is ill-conditioned and every cone keeps its scaled coefficients;
// when the QR way is not open, the Cholesky factor, which near the end has
// an eigenvalue at the rounding of the largest and may need the diagonal
// shift (whether it does is decided by rounding, which differs between
// machines and builds: newton_shift_test forces each outcome of the shift
// itself). Result::qrIterations and shiftedIterations say which was taken.
enum class NewtonWay { kQR, kCholesky };

struct NewtonWayCase {
  Case problem;
  NewtonWay way;
};

// diag (d) of order m, column-major.
Vec diagonal(const Vec& d) {
  const std::size_t m = d.size();
  Vec a(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) a[i + i * m] = d[i];
  return a;
}

// An LMI of order m >= 3: diag (u + v - 1, 1e6 - u + v, 1e6 + u - v) and
// the identity below, too large (m^3 V > 2e6 for V = 2) to keep its scaled
// coefficients, so that the QR way is closed to it. (With m = 3 and no
// padding it keeps them.)
LmiSpec freeDirectionLmi(int m) {
  Vec M0(static_cast<std::size_t>(m), 1.0), A1(static_cast<std::size_t>(m), 0.0), A2(A1);
  M0[0] = -1;
  M0[1] = M0[2] = 1e6;
  A1[0] = A2[0] = 1;
  A1[1] = A2[2] = -1;
  A1[2] = A2[1] = 1;
  return {diagonal(M0), {diagonal(A1), diagonal(A2)}};
}

// min x1 s.t. x1 >= 1 and -5 <= x_j <= 5 for the V - 1 others, which have
// no cost: as freeVariableInRows below, with enough variables (70) that the
// QR way factors in blocks and applies Q by its reflectors.
Case freeVariablesInRows(int V) {
  Case k{"freeVariablesInRows", V, Vec(static_cast<std::size_t>(V), 0.0), {}, {}, {}, {}, {}, {}, 1,
         Vec(static_cast<std::size_t>(V), 0.0)};
  k.c[0] = 1;
  k.xstar[0] = 1;
  Vec row(static_cast<std::size_t>(V), 0.0);
  row[0] = -1;
  k.G.push_back(row);
  k.h.push_back(-1);
  for (int j = 1; j < V; ++j)
    for (double sign : {1.0, -1.0}) {
      Vec r(static_cast<std::size_t>(V), 0.0);
      r[static_cast<std::size_t>(j)] = sign;
      k.G.push_back(r);
      k.h.push_back(5);
    }
  return k;
}

// The same as one small LMI per variable: x1 - 1 >= 0 and diag (5 - x_j,
// 5 + x_j) >= 0.
Case freeVariablesInLmis(int V) {
  Case k{"freeVariablesInLmis", V, Vec(static_cast<std::size_t>(V), 0.0), {}, {}, {}, {}, {}, {}, 1,
         Vec(static_cast<std::size_t>(V), 0.0)};
  k.c[0] = 1;
  k.xstar[0] = 1;
  LmiSpec first{{-1}, std::vector<Vec>(static_cast<std::size_t>(V), Vec{0})};
  first.A[0] = {1};
  k.lmi.push_back(first);
  for (int j = 1; j < V; ++j) {
    LmiSpec box{diagonal({5, 5}), std::vector<Vec>(static_cast<std::size_t>(V), Vec(4, 0.0))};
    box.A[static_cast<std::size_t>(j)] = diagonal({-1, 1});
    k.lmi.push_back(box);
  }
  return k;
}

const std::vector<NewtonWayCase>& newtonWayCases() {
  // min x1 s.t. x1 >= 1, -5 <= x2 <= 5: x2 has no cost, its rows stay
  // inactive and their duals go to 0 with mu while x1's row is active, so
  // that H = diag (z/s) spans 1/mu^2; the central path ends at the centre
  // of the optimal face, x2 = 0.
  static const std::vector<NewtonWayCase> cases = {
      {{"freeVariableInRows", 2, {1, 0}, {}, {{-1, 0}, {0, 1}, {0, -1}}, {-1, 5, 5}, {}, {}, {}, 1, {1, 0}},
       NewtonWay::kQR},
      {freeVariablesInRows(70), NewtonWay::kQR},
      {freeVariablesInLmis(70), NewtonWay::kQR},
      // the same as one LMI: diag (x1 - 1, 5 - x2, 5 + x2) >= 0
      {{"freeVariableInAnLmi", 2, {1, 0}, {{diagonal({-1, 5, 5}), {diagonal({1, 0, 0}), diagonal({0, -1, 1})}}}, {}, {},
        {}, {}, {}, 1, {1, 0}},
       NewtonWay::kQR},
      // in the variables u = (x1 + x2) / 2, v = (x1 - x2) / 2, so that H is
      // not diagonal: the optimum u + v = 1 at u = v = 1/2
      {{"freeDirectionInAnLmi", 2, {1, 1},
        {{diagonal({-1, 5, 5}), {diagonal({1, -1, 1}), diagonal({1, 1, -1})}}}, {}, {}, {}, {}, {}, 1, {0.5, 0.5}},
       NewtonWay::kQR},
      // the free direction with bounds of 1e6, so that H spans 1e12 / mu^2
      // and is singular to rounding near the end, where the QR way is
      // closed: in one LMI of order 101, optimum on the face u + v = 1
      // (|u - v| <= 1e6: the minimiser is not unique)
      {{"freeDirectionInALargeLmi", 2, {1, 1}, {freeDirectionLmi(101)}, {}, {}, {}, {}, {}, 1, {}},
       NewtonWay::kCholesky},
      // the same as rows, beside a cone of order 101 that closes the QR way:
      // (1 + (x1 + x2) / 1000) I >= 0, inactive at the optimum and blind to
      // the free direction
      {{"freeDirectionBesideALargeCone", 2, {1, 1},
        {{diagonal(Vec(101, 1.0)), {diagonal(Vec(101, 1e-3)), diagonal(Vec(101, 1e-3))}}}, {{-1, -1}, {1, -1}, {-1, 1}},
        {-1, 1e6, 1e6}, {}, {}, {}, 1, {}},
       NewtonWay::kCholesky},
      // the LMI of order 3, whose scaled coefficients are kept: the QR way
      {{"freeDirectionInASmallLmi", 2, {1, 1}, {freeDirectionLmi(3)}, {}, {}, {}, {}, {}, 1, {}}, NewtonWay::kQR},
  };
  return cases;
}

class NewtonWays : public ::testing::TestWithParam<std::tuple<int, Storage>> {};

TEST_P(NewtonWays, TakesTheWayAndReachesTheKnownOptimum) {
  const NewtonWayCase& nc = newtonWayCases()[std::get<0>(GetParam())];
  Instance in(nc.problem, std::get<1>(GetParam()));
  const auto run = solveInstance(in);
  const Result& R = run->R;
  if (nc.way == NewtonWay::kQR) {
    EXPECT_GT(R.qrIterations, 0) << "the QR way was not taken";
    EXPECT_EQ(R.shiftedIterations, 0);
  } else {
    EXPECT_EQ(R.qrIterations, 0) << "the QR way was taken where it is closed";
  }
  EXPECT_LE(R.qrIterations + R.shiftedIterations, R.iterations);
  expectKnownOptimum(in, *run);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewtonWays,
                         ::testing::ValuesIn(storagesOf(newtonWayCases(),
                                                        [](const NewtonWayCase& k) { return !k.problem.lmi.empty(); })),
                         [](const ::testing::TestParamInfo<std::tuple<int, Storage>>& info) {
                           return std::string(newtonWayCases()[std::get<0>(info.param)].problem.name) + "_" +
                                  storageName(std::get<1>(info.param));
                         });

// --- certificates -------------------------------------------------------------

struct CertificateCase {
  Case problem;
  Status status;
};

const std::vector<CertificateCase>& certificateCases() {
  static const std::vector<CertificateCase> cases = {
      // x >= 1 and x <= 0: diag (x - 1, -2 x) >= 0 (weighted so that the
      // identity, the start of Z, is not yet a ray)
      {{"infeasibleLmi", 1, {1}, {{{-1, 0, 0, 0}, {{1, 0, 0, -2}}}}, {}, {}, {}, {}, {}, 0, {}}, kInfeasible},
      // the same as rows: -x <= -1, 2 x <= 0
      {{"infeasibleRows", 1, {1}, {}, {{-1}, {2}}, {-1, 0}, {}, {}, {}, 0, {}}, kInfeasible},
      // diag (x1, x2) >= 0 and x1 + x2 = -1: the ray needs y
      {{"infeasibleLmiWithEquality", 2, {1, 1}, {{{0, 0, 0, 0}, {{1, 0, 0, 0}, {0, 0, 0, 1}}}}, {}, {}, {{1, 1}}, {-1}, {}, 0, {}},
       kInfeasible},
      // x >= 1e9 and 2 x <= 0: large data, still a ray
      {{"infeasibleFarRows", 1, {1}, {}, {{-1}, {2}}, {-1e9, 0}, {}, {}, {}, 0, {}}, kInfeasible},
      // min -x  s.t.  x >= 0 as a 1 x 1 LMI
      {{"unboundedLmi", 1, {-1}, {{{0}, {{1}}}}, {}, {}, {}, {}, {}, 0, {}}, kUnbounded},
      // min -1e9 x  s.t.  x >= 0: a large cost, still a ray
      {{"unboundedLargeCost", 1, {-1e9}, {{{1}, {{1}}}}, {}, {}, {}, {}, {}, 0, {}}, kUnbounded},
      // min -x1 - x2  s.t.  x >= 0 (rows), x1 - x2 = 1: the ray has x1 = x2
      {{"unboundedRowsWithEquality", 2, {-1, -1}, {}, {{-1, 0}, {0, -1}}, {0, 0}, {{1, -1}}, {1}, {}, 0, {}}, kUnbounded},
      // x1 + x2 = 1 and 2 x1 + 2 x2 = 3: the ray is y alone
      {{"inconsistentEqualities", 2, {1, 1}, {}, {{-1, 0}, {0, -1}}, {0, 0}, {{1, 1}, {2, 2}}, {1, 3}, {}, 0, {}},
       kInfeasible},
      // the same pair with an LMI
      {{"inconsistentEqualitiesWithLmi", 2, {1, 1}, {{kI2, {{1, 0, 0, 0}, {0, 0, 0, 1}}}}, {}, {}, {{1, 1}, {2, 2}}, {1, 3},
        {}, 0, {}},
       kInfeasible},
      // no constraint at all: -c is the ray
      {{"noConstraint", 2, {1, 2}, {}, {}, {}, {}, {}, {}, 0, {}}, kUnbounded},
  };
  return cases;
}

class Certificates : public ::testing::TestWithParam<std::tuple<int, Storage>> {};

// The run's status is `status` and its certificate proves it.
void expectCertificate(const Instance& in, const std::unique_ptr<Run>& run, Status status) {
  const Case& k = in.testCase();
  const Result& R = run->R;
  const double tol = in.P.tol;
  expectCommon(in, *run);
  ASSERT_EQ(R.status, status) << R.message;
  if (status == kInfeasible) {
    // A dual ray: Z >= 0, w >= 0, sum L'(Z) - G'w - A'y = 0 and
    // sum <M0, Z> + h'w + b'y = -1.
    EXPECT_NE(std::strstr(R.message, "dual ray"), nullptr) << R.message;
    expectDualCone(in, *run, tol);
    EXPECT_LE(norm(in.dualLeft(run->Zp.data(), run->w.data(), run->y.data())), tol * (1 + norm(k.c)));
    EXPECT_NEAR(in.dualConstant(run->Zp.data(), run->w.data(), run->y.data()), -1.0, 1e-12);
  } else {
    // A primal ray: L(x) >= 0, G x <= 0, A x = 0 and c'x = -1.
    EXPECT_NE(std::strstr(R.message, "primal ray"), nullptr) << R.message;
    const double* x = run->x.data();
    for (int g = 0; g < in.P.cones; ++g)
      EXPECT_GE(minEig(in.lmiAt(g, x, false), in.order(g)), -tol * constraintScale(k)) << "L(x) of LMI " << g;
    const Vec r = in.rowsAt(x, false);
    for (std::size_t i = 0; i < r.size(); ++i) EXPECT_LE(r[i], tol * constraintScale(k)) << "row " << i;
    EXPECT_LE(norm(in.equalitiesAt(x, false)), tol * (1 + norm(k.b)));
    EXPECT_NEAR(dot(k.c, x), -1.0, 1e-12);
  }
}

TEST_P(Certificates, TheReturnedRayProvesTheStatus) {
  const CertificateCase& cc = certificateCases()[std::get<0>(GetParam())];
  Instance in(cc.problem, std::get<1>(GetParam()));
  expectCertificate(in, solveInstance(in), cc.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, Certificates,
                         ::testing::ValuesIn(storagesOf(certificateCases(),
                                                        [](const CertificateCase& k) { return !k.problem.lmi.empty(); })),
                         [](const ::testing::TestParamInfo<std::tuple<int, Storage>>& info) {
                           return std::string(certificateCases()[std::get<0>(info.param)].problem.name) + "_" +
                                  storageName(std::get<1>(info.param));
                         });

// --- stalled -------------------------------------------------------------------

struct StalledCase {
  const char* name;
  const char* problem;  // a solved case
  Vec extraRow;         // an equality row added (empty: none)
  double extraB;
  int maxiter;
  const char* reason;   // what the message starts with
  int iterations;       // -1: any
};

void PrintTo(const StalledCase& c, std::ostream* os) { *os << c.name; }

// Stopped before the end, the solver says why and returns the best point
// met, normalised, with that iteration's figures.
class Stalled : public ::testing::TestWithParam<StalledCase> {};

TEST_P(Stalled, ReturnsTheBestPointMetAndSaysWhy) {
  const StalledCase& sc = GetParam();
  Case k = solvedCase(sc.problem);
  if (!sc.extraRow.empty()) {
    k.A.push_back(sc.extraRow);
    k.b.push_back(sc.extraB);
  }
  Instance in(k, Storage::kDense);
  const auto run = solveInstance(in, sc.maxiter, 5.0);
  const Result& R = run->R;
  expectCommon(in, *run);
  ASSERT_EQ(R.status, kStalled) << R.message;
  if (sc.iterations >= 0) {
    EXPECT_EQ(R.iterations, sc.iterations);
  }
  EXPECT_EQ(std::strncmp(R.message, sc.reason, std::strlen(sc.reason)), 0) << R.message;
  int best = -1;
  const char* at = std::strstr(R.message, "; returning the point of iteration ");
  ASSERT_NE(at, nullptr) << R.message;
  ASSERT_EQ(std::sscanf(at, "; returning the point of iteration %d", &best), 1);
  ASSERT_GE(best, 0);
  ASSERT_LE(best, R.iterations);
  expectFiguresOfColumn(*run, best);
  // The figures are those of the normalised point returned.
  EXPECT_NEAR(dot(k.c, run->x.data()), R.primal, 1e-12 * (1 + std::fabs(R.primal)));
  EXPECT_NEAR(-in.dualConstant(run->Zp.data(), run->w.data(), run->y.data()), R.dual, 1e-12 * (1 + std::fabs(R.dual)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Stalled,
                         ::testing::Values(StalledCase{"iterationLimit", "twoCones", {}, 0, 2, "iteration limit (2) reached", 2}),
                         [](const ::testing::TestParamInfo<StalledCase>& info) { return std::string(info.param.name); });


// --- degenerate problems ----------------------------------------------------------

// The solved status, at the given optimum, with figures that hold for the
// returned point.
void expectSolvedAt(const Instance& in, const Run& run, double optimum) {
  const Result& R = run.R;
  expectCommon(in, run);
  ASSERT_EQ(R.status, kSolved) << R.message;
  const double scale = std::fmax(1.0, std::fabs(optimum));
  const double cx = dot(in.testCase().c, run.x.data());
  EXPECT_NEAR(cx, optimum, 1e-7 * scale);
  EXPECT_NEAR(R.primal, cx, 1e-12 * scale);
  expectPrimalFeasible(in, run, in.P.tol);
  expectDualCone(in, run, in.P.tol);
  Vec res = in.dualLeft(run.Zp.data(), run.w.data(), run.y.data());
  for (int i = 0; i < in.P.V; ++i) res[i] -= in.testCase().c[i];
  EXPECT_LE(norm(res), in.P.tol * (1 + norm(in.testCase().c)));
}

// min x  s.t.  x >= 1 and s (x - 3) >= 0: 3 whatever the scale s of the
// second constraint, as two rows and as two 1 x 1 LMIs (which the solver
// may stack into one cone).
TEST(Equilibration, AScaledConstraintKeepsItsMeaning) {
  for (double s = 1e-10; s <= 1.5e10; s *= 100) {
    SCOPED_TRACE("s = " + std::to_string(s));
    const Case rows{"scaledRows", 1, {1}, {}, {{-1}, {-s}}, {-1, -3 * s}, {}, {}, {}, 3, {3}};
    const Case lmis{"scaledLmis", 1, {1}, {{{-1}, {{1}}}, {{-3 * s}, {{s}}}}, {}, {}, {}, {}, {}, 3, {3}};
    for (const Case* k : {&rows, &lmis}) {
      Instance in(*k, Storage::kDense);
      const auto run = solveInstance(in);
      expectSolvedAt(in, *run, 3);
      EXPECT_NEAR(run->x[0], 3, 1e-7);
    }
  }
}

// x holds the upper triangle of a symmetric X of order n (column by
// column); the coefficient of X_ij (i < j) is f (E_ij + E_ji), that of X_ii
// fDiagonal E_ii.
LmiSpec symmetricVariable(int n, double m0, double f = 1, double fDiagonal = 1) {
  LmiSpec s;
  s.M0.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) s.M0[static_cast<std::size_t>(i) * (n + 1)] = m0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      Vec A(static_cast<std::size_t>(n) * n, 0.0);
      if (i == j) {
        A[static_cast<std::size_t>(i + j * n)] = fDiagonal;
      } else {
        A[static_cast<std::size_t>(i + j * n)] = f;
        A[static_cast<std::size_t>(j + i * n)] = f;
      }
      s.A.push_back(A);
    }
  return s;
}

// min trace X  s.t.  X >= I, resp. X >= 0: the slack and the dual matrix
// have one eigenvalue of multiplicity n throughout.
TEST(Degenerate, TraceOverAnIdentityBound) {
  for (int n : {1, 6, 7, 12, 16}) {
    for (double m0 : {-1.0, 0.0}) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", M0 = " + std::to_string(m0) + " I");
      Case k{"traceOverIdentity", n * (n + 1) / 2, {}, {symmetricVariable(n, m0)}, {}, {}, {}, {}, {}, 0, {}};
      for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) k.c.push_back(i == j ? 1.0 : 0.0);
      Instance in(k, Storage::kSparse);
      const auto run = solveInstance(in);
      expectSolvedAt(in, *run, -m0 * n);
    }
  }
}

// min x1 + x2 + x3 + x4  s.t.  M(x) = M0 + sum x_i A_i >= 0 with A_4 = A_1 +
// A_2 - A_3 and c_4 = c_1 + c_2 - c_3: the map is not injective, the
// optimum is attained on a line, and the Newton matrix is singular at
// every step.
TEST(Degenerate, ANonInjectiveMap) {
  const Vec A1 = {1, 0, 0, 0, 0, 0, 0, 0, 0}, A2 = {0, 1, 0, 1, 0, 0, 0, 0, 0}, A3 = {0, 0, 0, 0, 1, 0, 0, 0, -1};
  Vec A4(9);
  for (int t = 0; t < 9; ++t) A4[t] = A1[t] + A2[t] - A3[t];
  const Vec M0 = {1, 0, 0.5, 0, 2, 0, 0.5, 0, 3};
  // the same problem in the three independent directions: the reference
  const Case reduced{"nonInjectiveReduced", 3, {1, 0.5, -1}, {{M0, {A1, A2, A3}}}, {}, {}, {}, {}, {}, 0, {}};
  Instance ref(reduced, Storage::kDense);
  const auto r = solveInstance(ref);
  ASSERT_EQ(r->R.status, kSolved) << r->R.message;
  const Case full{"nonInjective", 4, {1, 0.5, -1, 2.5}, {{M0, {A1, A2, A3, A4}}}, {}, {}, {}, {}, {}, 0, {}};
  for (Storage storage : {Storage::kDense, Storage::kSparse}) {
    Instance in(full, storage);
    const auto run = solveInstance(in);
    expectSolvedAt(in, *run, dot(reduced.c, r->x.data()));
  }
  // With c_4 = 0.5 instead, n = e4 - e1 - e2 + e3 has L(n) = 0 and c'n = -2:
  // a ray, which is the answer.
  Case unbounded = full;
  unbounded.c[3] = 0.5;
  Instance in(unbounded, Storage::kDense);
  const auto run = solveInstance(in);
  expectCommon(in, *run);
  ASSERT_EQ(run->R.status, kUnbounded) << run->R.message;
  EXPECT_NEAR(dot(unbounded.c, run->x.data()), -1, 1e-12);
  EXPECT_LE(norm(in.lmiAt(0, run->x.data(), false)), 1e-12);
}

// --- the problem solved as its dual ---------------------------------------------

// A symmetric matrix variable X = M(x) with rows on x: the solver may take
// the dual, with a variable per row. Its answer, mapped back, must be the
// given problem's: the same status, the same optimum, a feasible pair (or a
// certificate) on the problem as given.
struct DualFormCase {
  Case problem;
  Status status;
};

// The index in x of X_ij (i <= j) in symmetricVariable's order.
int entry(int i, int j) { return j * (j + 1) / 2 + i; }

const std::vector<DualFormCase>& dualFormCases() {
  static const std::vector<DualFormCase> cases = [] {
    std::vector<DualFormCase> out;
    {
      // max-cut's relaxation of the 5-cycle: min <C, X> with C = -Lap / 4,
      // diag (X) = 1, X >= 0
      const int n = 5, V = n * (n + 1) / 2;
      Case k{"maxCutCycle", V, Vec(V, 0.0), {symmetricVariable(n, 0)}, {}, {}, {}, {}, {}, 0, {}};
      for (int i = 0; i < n; ++i) {
        k.c[entry(i, i)] = -0.5;
        k.c[entry(std::min(i, (i + 1) % n), std::max(i, (i + 1) % n))] = 0.5;  // 2 (1/4), X_ij twice in <C, X>
        Vec row(V, 0.0);
        row[entry(i, i)] = 1;
        k.A.push_back(row);
        k.b.push_back(1);
      }
      out.push_back({k, kSolved});
    }
    {
      // X = -I/2 + L(x) with entries scaled by 2 and 3, a cost on every
      // entry, a trace row and two inequalities on the entries
      const int n = 4, V = n * (n + 1) / 2;
      Case k{"shiftedScaledWithRows", V, Vec(V, 0.0), {symmetricVariable(n, -0.5, 2, 3)}, {}, {}, {}, {}, {}, 0, {}};
      for (int j = 0; j < V; ++j) k.c[j] = std::cos(1.0 + j);
      Vec trace(V, 0.0);
      for (int i = 0; i < n; ++i) trace[entry(i, i)] = 3;
      k.A.push_back(trace);
      k.b.push_back(6);  // trace (X) = 4
      Vec up(V, 0.0), down(V, 0.0);
      up[entry(0, 1)] = 2;
      down[entry(1, 3)] = -2;
      k.G = {up, down};
      k.h = {0.3, 0.2};  // X_01 <= 0.3, X_13 >= -0.2
      out.push_back({k, kSolved});
    }
    {
      // diag (X) = 1 and X_01 = 2: no X >= 0
      const int n = 4, V = 10;
      Case k{"entryTooLarge", V, Vec(V, 1.0), {symmetricVariable(n, 0)}, {}, {}, {}, {}, {}, 0, {}};
      for (int i = 0; i < n; ++i) {
        Vec row(V, 0.0);
        row[entry(i, i)] = 1;
        k.A.push_back(row);
        k.b.push_back(1);
      }
      Vec row(V, 0.0);
      row[entry(0, 1)] = 1;
      k.A.push_back(row);
      k.b.push_back(2);
      out.push_back({k, kInfeasible});
    }
    {
      // min -X_11 with X_00 = 1: X_11 grows without bound
      const int n = 3, V = 6;
      Case k{"unboundedEntry", V, Vec(V, 0.0), {symmetricVariable(n, 0)}, {}, {}, {}, {}, {}, 0, {}};
      k.c[entry(1, 1)] = -1;
      Vec row(V, 0.0);
      row[entry(0, 0)] = 1;
      k.A.push_back(row);
      k.b.push_back(1);
      out.push_back({k, kUnbounded});
    }
    return out;
  }();
  return cases;
}

class DualForm : public ::testing::TestWithParam<std::tuple<int, Storage>> {};

TEST_P(DualForm, GivesTheGivenProblemsAnswer) {
  const DualFormCase& dc = dualFormCases()[std::get<0>(GetParam())];
  Instance given(dc.problem, std::get<1>(GetParam()));
  given.P.form = kFormGiven;
  const auto reference = solveInstance(given);
  ASSERT_EQ(reference->R.status, dc.status) << reference->R.message;
  EXPECT_EQ(std::strstr(reference->R.message, "as its dual"), nullptr) << reference->R.message;
  for (Form form : {kFormAuto, kFormDual}) {
    SCOPED_TRACE(form == kFormAuto ? "auto" : "dual");
    Instance in(dc.problem, std::get<1>(GetParam()));
    in.P.form = form;
    const auto run = solveInstance(in);
    EXPECT_NE(std::strstr(run->R.message, "solved as its dual"), nullptr) << run->R.message;
    if (dc.status == kSolved) {
      expectSolvedAt(in, *run, reference->R.primal);
      expectFiguresOfColumn(*run, run->R.iterations);
    } else {
      expectCertificate(in, run, dc.status);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DualForm,
                         ::testing::ValuesIn(storagesOf(dualFormCases(), [](const DualFormCase&) { return true; })),
                         [](const ::testing::TestParamInfo<std::tuple<int, Storage>>& info) {
                           return std::string(dualFormCases()[std::get<0>(info.param)].problem.name) + "_" +
                                  storageName(std::get<1>(info.param));
                         });

// More rows than half the entries: auto solves the problem as given.
TEST(DualForm, AutoKeepsTheGivenFormWhenTheDualIsNotSmaller) {
  const int n = 3, V = 6;
  Case k{"manyRows", V, Vec(V, 1.0), {symmetricVariable(n, 0)}, {}, {}, {}, {}, {}, 0, {}};
  for (int j = 0; j < 4; ++j) {
    Vec row(V, 0.0);
    row[j] = 1;
    row[(j + 1) % V] = 1;
    k.A.push_back(row);
    k.b.push_back(1);
  }
  Instance in(k, Storage::kSparse);
  const auto run = solveInstance(in);
  EXPECT_EQ(std::strstr(run->R.message, "as its dual"), nullptr) << run->R.message;
  Instance dual(k, Storage::kSparse);
  dual.P.form = kFormDual;
  expectSolvedAt(dual, *solveInstance(dual), run->R.primal);
}

// --- log-det objectives ------------------------------------------------------------

// min c'x - sum_g w_g log det M_g(x): the optimum known in closed form.
struct LogdetCase {
  Case problem;
  Vec logdet;      // per LMI, the weight w (0: none)
  double optimum;  // of the whole objective
  Vec xstar;
};

const std::vector<LogdetCase>& logdetCases() {
  static const std::vector<LogdetCase> cases = [] {
    std::vector<LogdetCase> out;
    // min x - w log x: x = w, the objective w - w log w (w = 1e12: far
    // out in the data's units, yet no ray; c - w L'(I) has one, along which
    // c'x grows)
    for (double w : {1.0, 0.25, 8.0, 1e12}) {
      Case k{"scalar", 1, {1}, {{{0}, {{1}}}}, {}, {}, {}, {}, {}, 0, {}};
      out.push_back({k, {w}, w - w * std::log(w), {w}});
    }
    // max log det X subject to X <= I (a second LMI): X = I, objective 0
    {
      LmiSpec X = symmetricVariable(3, 0), bound = symmetricVariable(3, 1);
      for (Vec& A : bound.A)
        for (double& a : A) a = -a;
      Vec xs;
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i <= j; ++i) xs.push_back(i == j ? 1.0 : 0.0);
      Case k{"boundedMatrix", 6, Vec(6, 0.0), {X, bound}, {}, {}, {}, {}, {}, 0, {}};
      out.push_back({k, {1, 0}, 0, xs});
    }
    // min -2 log x1 - log x2 (as one LMI diag (x1, x2)... weighted 1) with
    // x1 + x2 = 3 as a row: the log-det term of diag (x1, x1, x2) with
    // weight 1 is 2 log x1 + log x2; x = (2, 1), objective -2 log 2
    {
      LmiSpec D{{0, 0, 0, 0, 0, 0, 0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 1}}};
      Case k{"weightedEquality", 2, {0, 0}, {D}, {}, {}, {{1, 1}}, {3}, {}, 0, {}};
      out.push_back({k, {1}, -2 * std::log(2.0), {2, 1}});
    }
    // the analytic centre of 0 <= x <= 1 weighted 3 : 1 (1 x 1 LMIs x and
    // 1 - x): max 3 log x + log (1 - x), x = 3/4
    {
      Case k{"twoCones", 1, {0}, {{{0}, {{1}}}, {{1}, {{-1}}}}, {}, {}, {}, {}, {}, 0, {}};
      out.push_back({k, {3, 1}, -3 * std::log(0.75) - std::log(0.25), {0.75}});
    }
    return out;
  }();
  return cases;
}

class Logdet : public ::testing::TestWithParam<std::tuple<int, Storage>> {};

TEST_P(Logdet, ReachesTheKnownOptimum) {
  const LogdetCase& lc = logdetCases()[std::get<0>(GetParam())];
  Instance in(lc.problem, std::get<1>(GetParam()));
  in.P.logdet = lc.logdet.data();
  const auto run = solveInstance(in);
  const Result& R = run->R;
  expectCommon(in, *run);
  ASSERT_EQ(R.status, kSolved) << R.message;
  EXPECT_LE(R.iterations, 30);
  for (std::size_t j = 0; j < lc.xstar.size(); ++j)
    EXPECT_NEAR(run->x[j], lc.xstar[j], 1e-7 * (1 + std::fabs(lc.xstar[j]))) << "x(" << j << ")";
  EXPECT_NEAR(R.primal, lc.optimum, 1e-7 * (1 + std::fabs(lc.optimum)));
  EXPECT_NEAR(R.dual, lc.optimum, 1e-7 * (1 + std::fabs(lc.optimum)));
  expectPrimalFeasible(in, *run, in.P.tol);
  expectDualCone(in, *run, in.P.tol);
  // the log-det cones' optimality: Z = w S^-1, i.e. S Z = w I
  for (int g = 0; g < in.P.cones; ++g) {
    const double w = lc.logdet[g];
    if (w == 0) continue;
    const int m = in.order(g);
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) {
        double sz = 0;
        for (int t = 0; t < m; ++t) sz += run->S[g][i + t * m] * run->Z[g][t + j * m];
        EXPECT_NEAR(sz, i == j ? w : 0.0, 1e-6 * w) << "(S Z)(" << i << ", " << j << ") of LMI " << g;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Logdet,
                         ::testing::ValuesIn(storagesOf(logdetCases(), [](const LogdetCase&) { return true; })),
                         [](const ::testing::TestParamInfo<std::tuple<int, Storage>>& info) {
                           return std::string(logdetCases()[std::get<0>(info.param)].problem.name) + "_" +
                                  std::to_string(std::get<0>(info.param)) + "_" + storageName(std::get<1>(info.param));
                         });

// Each status of a log-det problem, with its certificate: the constraints
// infeasible; c'x falling along a ray; log det growing along one with c'x
// constant.
TEST(Logdet, CertificatesOfTheStatuses) {
  struct StatusCase {
    Case problem;
    Vec logdet;
    Status status;
  };
  const std::vector<StatusCase> cases = {
      // x >= 0 as the log-det cone, and the row x <= -1
      {{"infeasible", 1, {1}, {{{0}, {{1}}}}, {{1}}, {-1}, {}, {}, {}, 0, {}}, {1}, kInfeasible},
      // min -x - log x
      {{"linearRay", 1, {-1}, {{{0}, {{1}}}}, {}, {}, {}, {}, {}, 0, {}}, {1}, kUnbounded},
      // max log x1 + log x2 subject to x1 - x2 = 0: both grow
      {{"logdetRay", 2, {0, 0}, {{{0, 0, 0, 0}, {{1, 0, 0, 0}, {0, 0, 0, 1}}}}, {}, {}, {{1, -1}}, {0}, {}, 0, {}},
       {1},
       kUnbounded},
  };
  for (const StatusCase& sc : cases) {
    SCOPED_TRACE(sc.problem.name);
    Instance in(sc.problem, Storage::kSparse);
    in.P.logdet = sc.logdet.data();
    const auto run = solveInstance(in);
    if (std::string(sc.problem.name) != "logdetRay") {
      expectCertificate(in, run, sc.status);
      continue;
    }
    // L(x) >= 0, A x = 0, c'x = 0 and sum w trace L(x) = 1: log det grows
    // along x while c'x stays
    expectCommon(in, *run);
    ASSERT_EQ(run->R.status, kUnbounded) << run->R.message;
    const Vec L = in.lmiAt(0, run->x.data(), false);
    EXPECT_GE(minEig(L, 2), -1e-9);
    EXPECT_NEAR(L[0] + L[3], 1, 1e-9);
    EXPECT_LE(norm(in.equalitiesAt(run->x.data(), false)), 1e-9);
    EXPECT_NEAR(dot(sc.problem.c, run->x.data()), 0, 1e-9);
  }
}

}  // namespace
}  // namespace lmisolve
