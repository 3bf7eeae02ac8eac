// The Newton matrix of a cone given by sparse coefficients (solver/
// newton_sparse.h), by each of its three formulas and by the plan's own
// choice, against H_ij = trace (A_i G A_j G) by plain loops, on the shapes of
// coefficient the formulas treat differently; the plan's refusals of
// malformed coefficients; and the same bits for one thread and for four.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "parallel/threads.h"
#include "solver/newton_sparse.h"

namespace {

using lmisolve::SparseMatrix;
using lmisolve::ipm::SparseFormula;
using lmisolve::ipm::SparseNewtonOptions;
using lmisolve::ipm::SparseNewtonPlan;
using Vec = std::vector<double>;

// How a coefficient is made. Off-diagonal entries are given in both
// triangles unless the shape says otherwise.
enum class Col {
  Empty,
  UnitDiagonal,  // e_a e_a', a = the variable's number mod m
  Pair,          // e_a e_b' + e_b e_a' for a random a != b
  Few,           // about five random symmetric entries
  Corner,        // 5 entries on rows 0, 1, 2: a full 3 x 3 block less one pair
  Dense,         // every entry, random symmetric
  AllOnes,
  OneTriangle,   // random entries on and above the diagonal only: its symmetric part
  Repeated,      // entries given more than once (they add), the diagonal split in three
  Cancelling,    // +v and -v on one place: nothing once folded
};

struct Entry {
  int64_t row;
  double value;
};

std::vector<Entry> column(Col shape, int i, int m, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(0, m - 1);
  std::vector<Entry> e;
  const auto both = [&](int a, int b, double v) {
    e.push_back({a + int64_t(b) * m, v});
    if (a != b) e.push_back({b + int64_t(a) * m, v});
  };
  switch (shape) {
    case Col::Empty: break;
    case Col::UnitDiagonal: both(i % m, i % m, 1.0); break;
    case Col::Pair: {
      const int a = pick(gen);
      const int b = (a + 1 + pick(gen) % (m - 1)) % m;
      both(a, b, 1.0);
      break;
    }
    case Col::Few:
      for (int t = 0; t < 5; ++t) {
        const int a = pick(gen), b = pick(gen);
        if (a == b) {
          e.push_back({a + int64_t(b) * m, u(gen)});  // a repeated diagonal place adds
        } else {
          both(a, b, u(gen));
        }
      }
      break;
    case Col::Corner:
      both(0, 0, u(gen));
      both(1, 1, u(gen));
      both(2, 2, u(gen));
      both(0, 1, u(gen));
      both(1, 2, u(gen));
      break;
    case Col::Dense:
      for (int b = 0; b < m; ++b)
        for (int a = 0; a <= b; ++a) both(a, b, u(gen));
      break;
    case Col::AllOnes:
      for (int b = 0; b < m; ++b)
        for (int a = 0; a < m; ++a) e.push_back({a + int64_t(b) * m, 1.0});
      break;
    case Col::OneTriangle:
      for (int t = 0; t < 4; ++t) {
        const int a = pick(gen), b = pick(gen);
        e.push_back({std::min(a, b) + int64_t(std::max(a, b)) * m, u(gen)});
      }
      break;
    case Col::Repeated: {
      const int a = pick(gen), b = (a + 1) % m;
      e.push_back({a + int64_t(a) * m, 0.25});
      e.push_back({b + int64_t(a) * m, 0.5});
      e.push_back({a + int64_t(a) * m, 0.5});
      e.push_back({a + int64_t(b) * m, 0.5});
      e.push_back({a + int64_t(a) * m, 0.25});
      e.push_back({b + int64_t(a) * m, -1.5});
      e.push_back({a + int64_t(b) * m, -1.5});
      break;
    }
    case Col::Cancelling: {
      const int a = pick(gen), b = pick(gen);
      e.push_back({a + int64_t(b) * m, 0.75});
      e.push_back({a + int64_t(b) * m, -0.75});
      break;
    }
  }
  return e;
}

// A cone's coefficients in compressed columns, and each as a dense matrix
// (its symmetric part, as the plan reads it).
struct Coefficients {
  int m = 0, V = 0;
  std::vector<int64_t> start{0}, index;
  Vec values;
  std::vector<Vec> dense;

  Coefficients(int m_, const std::vector<Col>& shapes, unsigned seed) : m(m_), V(int(shapes.size())) {
    std::mt19937 gen(seed);
    for (int i = 0; i < V; ++i) {
      Vec A(size_t(m) * m, 0.0);
      for (const Entry& e : column(shapes[i], i, m, gen)) {
        index.push_back(e.row);
        values.push_back(e.value);
        const int64_t a = e.row % m, b = e.row / m;
        A[a + b * m] += 0.5 * e.value;
        A[b + a * m] += 0.5 * e.value;
      }
      start.push_back(int64_t(index.size()));
      dense.push_back(A);
    }
  }
  SparseMatrix F() const {
    SparseMatrix f;
    f.rows = int64_t(m) * m;
    f.cols = V;
    f.colStart = start.data();
    f.rowIndex = index.data();
    f.values = values.data();
    return f;
  }
};

// A random symmetric positive definite matrix, exactly symmetric.
Vec positiveDefinite(int m, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec B(size_t(m) * m), G(size_t(m) * m);
  for (double& b : B) b = u(gen);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i <= j; ++i) {
      double s = i == j ? 0.5 : 0.0;
      for (int k = 0; k < m; ++k) s += B[i + size_t(k) * m] * B[j + size_t(k) * m];
      G[i + size_t(j) * m] = G[j + size_t(i) * m] = s / m;
    }
  return G;
}

// trace (A_i G A_j G) by loops, and trace (|A_i| |G| |A_j| |G|), the size of
// its terms, which bounds its rounding.
void referenceNewton(const Coefficients& C, const Vec& G, Vec& H, Vec& scale) {
  const int m = C.m, V = C.V;
  std::vector<Vec> B(V, Vec(size_t(m) * m)), Babs(V, Vec(size_t(m) * m));
  for (int i = 0; i < V; ++i)
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b) {
        double s = 0, t = 0;
        for (int c = 0; c < m; ++c) {
          s += C.dense[i][a + size_t(c) * m] * G[c + size_t(b) * m];
          t += std::fabs(C.dense[i][a + size_t(c) * m] * G[c + size_t(b) * m]);
        }
        B[i][a + size_t(b) * m] = s;
        Babs[i][a + size_t(b) * m] = t;
      }
  H.assign(size_t(V) * V, 0.0);
  scale.assign(size_t(V) * V, 0.0);
  for (int i = 0; i < V; ++i)
    for (int j = 0; j < V; ++j) {
      double s = 0, t = 0;
      for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) {
          s += B[i][a + size_t(b) * m] * B[j][b + size_t(a) * m];
          t += Babs[i][a + size_t(b) * m] * Babs[j][b + size_t(a) * m];
        }
      H[i + size_t(j) * V] = s;
      scale[i + size_t(j) * V] = t;
    }
}

// The plan and the per-call workspace, in memory the test owns.
struct Planned {
  std::vector<double> memory, workspace;
  SparseNewtonPlan plan;
  bool built = false;

  Planned(const Coefficients& C, SparseFormula force, int threads) {
    const SparseMatrix F = C.F();
    const size_t bytes = lmisolve::ipm::sparseNewtonPlanBytes(C.m, F);
    memory.assign(bytes / sizeof(double) + 1, 0.0);
    SparseNewtonOptions options;
    options.force = force;
    built = lmisolve::ipm::buildSparseNewtonPlan(C.m, F, options, memory.data(), bytes, plan);
    workspace.assign(lmisolve::ipm::sparseNewtonWorkspaceBytes(plan, threads) / sizeof(double) + 1, 0.0);
  }
};

std::vector<Col> repeat(Col c, int n) { return std::vector<Col>(size_t(n), c); }
std::vector<Col> join(std::initializer_list<std::vector<Col>> parts) {
  std::vector<Col> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Case {
  const char* name;
  int m;
  std::vector<Col> shapes;
  bool everyFormulaChosen;  // the plan's own choice takes F1, F2 and F3 somewhere
  bool threaded = false;    // enough work for four threads
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr double kSentinel = -5.0;
constexpr double kTolerance = 1e-12;

class SparseNewton : public ::testing::TestWithParam<Case> {};

TEST_P(SparseNewton, MatchesTheTraceFormulaByEveryFormula) {
  const Case& k = GetParam();
  const Coefficients C(k.m, k.shapes, 11 + 7 * unsigned(k.m) + unsigned(k.shapes.size()));
  std::mt19937 gen(3 + k.m);
  const Vec G = positiveDefinite(k.m, gen);
  Vec want, scale;
  referenceNewton(C, G, want, scale);
  const int V = C.V, ld = V + 3;  // rows past V stay as they were
  std::vector<bool> empty(V);
  for (int i = 0; i < V; ++i) {
    double s = 0;
    for (double a : C.dense[i]) s += std::fabs(a);
    empty[i] = s == 0;
  }
  if (k.threaded) {
    const Planned P(C, SparseFormula::kCheapest, 4);
    EXPECT_GE(barrier::threadsFor(P.plan.totalCost, lmisolve::ipm::kSparseNewtonWorkPerThread, 4), 4) << "too little work to split over four threads";
  }
  for (SparseFormula force : {SparseFormula::kCheapest, SparseFormula::kF1, SparseFormula::kF2, SparseFormula::kF3}) {
    const std::string label = std::string(k.name) + ", formula " + std::to_string(int(force));
    Vec bits;
    for (int threads : {1, 4}) {
      Planned P(C, force, threads);
      ASSERT_TRUE(P.built) << label;
      // H starts at -want where the cone adds, so that what remains is the
      // error itself (the sum of nearly opposite numbers is exact), and at
      // a sentinel elsewhere.
      Vec H(size_t(ld) * V, kSentinel);
      for (int j = 0; j < V; ++j)
        for (int i = 0; i <= j; ++i)
          if (!empty[i] && !empty[j]) H[i + size_t(j) * ld] = -want[i + size_t(j) * V];
      lmisolve::ipm::addSparseNewtonMatrix(P.plan, G.data(), H.data(), ld, P.workspace.data(), threads);
      for (int j = 0; j < V; ++j)
        for (int i = 0; i < ld; ++i) {
          const double got = H[i + size_t(j) * ld];
          if (i <= j && i < V && !empty[i] && !empty[j]) {
            const size_t at = i + size_t(j) * V;
            EXPECT_LE(std::fabs(got), kTolerance * scale[at])
                << label << " (" << i << ", " << j << "), " << threads << " threads: got " << got + want[at]
                << ", want " << want[at];
          } else {
            EXPECT_EQ(got, kSentinel) << label << ": (" << i << ", " << j
                                      << ") is below the diagonal, past V or of an empty constraint";
          }
        }
      if (threads == 1) {
        bits = H;
      } else {
        EXPECT_EQ(std::memcmp(bits.data(), H.data(), sizeof(double) * H.size()), 0)
            << label << ": four threads give other bits than one";
      }
    }
  }
}

TEST_P(SparseNewton, PlanRanksFoldedEntries) {
  const Case& k = GetParam();
  const Coefficients C(k.m, k.shapes, 11 + 7 * unsigned(k.m) + unsigned(k.shapes.size()));
  const Planned P(C, SparseFormula::kCheapest, 1);
  ASSERT_TRUE(P.built);
  const SparseNewtonPlan& p = P.plan;
  int nonempty = 0;
  for (int i = 0; i < C.V; ++i) {
    bool any = false;
    for (double a : C.dense[i]) any = any || a != 0;
    nonempty += any;
  }
  EXPECT_EQ(p.count, nonempty) << "every constraint with a nonzero, and no other, has a position";
  bool chosen[4] = {false, false, false, false};
  for (int32_t s = 0; s < p.count; ++s) {
    const int64_t n = p.entryStart[s + 1] - p.entryStart[s];
    if (s > 0) {
      EXPECT_LE(n, p.entryStart[s] - p.entryStart[s - 1]) << "position " << s << " ranked out of order";
    }
    const Vec& A = C.dense[p.order[s]];
    int64_t nonzeros = 0;
    for (int b = 0; b < k.m; ++b)
      for (int a = 0; a <= b; ++a) nonzeros += A[a + size_t(b) * k.m] != 0;
    EXPECT_EQ(n, nonzeros) << "position " << s << ": one entry per nonzero of the upper triangle";
    const int32_t* R = p.support + p.supportStart[s];
    for (int64_t e = p.entryStart[s]; e < p.entryStart[s + 1]; ++e) {
      const int32_t a = p.entryRow[e], b = p.entryCol[e];
      ASSERT_LE(a, b);
      EXPECT_EQ(R[p.rowPlace[e]], a);
      EXPECT_EQ(R[p.colPlace[e]], b);
      EXPECT_DOUBLE_EQ(p.weight[e], (a == b ? 1.0 : 2.0) * A[a + size_t(b) * k.m]);
    }
    chosen[int(p.formula[s])] = true;
  }
  if (k.everyFormulaChosen) {
    for (SparseFormula f : {SparseFormula::kF1, SparseFormula::kF2, SparseFormula::kF3}) {
      EXPECT_TRUE(chosen[int(f)]) << "the cost model never chose formula " << int(f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cones, SparseNewton,
    ::testing::Values(
        Case{"max_cut", 7, repeat(Col::UnitDiagonal, 7), false},
        Case{"theta", 6, join({{Col::Dense}, repeat(Col::Pair, 9)}), false},
        Case{"mixed", 20,
             join({{Col::Empty, Col::Dense, Col::AllOnes, Col::Empty}, repeat(Col::Corner, 4),
                   repeat(Col::Few, 3), repeat(Col::UnitDiagonal, 6), repeat(Col::Pair, 6), {Col::Empty}}),
             true},
        Case{"order_one", 1, {Col::UnitDiagonal, Col::Empty, Col::Repeated, Col::Dense, Col::Cancelling}, false},
        Case{"folding", 5, {Col::Repeated, Col::OneTriangle, Col::Cancelling, Col::Few, Col::Repeated}, false},
        Case{"all_empty", 4, {Col::Empty, Col::Cancelling, Col::Empty}, false},
        Case{"split_over_threads", 24,
             join({repeat(Col::Dense, 3), repeat(Col::Few, 400), repeat(Col::Corner, 40), repeat(Col::Pair, 100),
                   repeat(Col::UnitDiagonal, 60)}),
             true, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- malformed coefficients -----------------------------------------------------

// One fault at a time in an otherwise good 2 x 2 cone of two variables.
struct Fault {
  const char* name;
  int32_t m;
  int64_t rows;
  std::vector<int64_t> start, index;
  bool enoughMemory;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class SparseNewtonRefuses : public ::testing::TestWithParam<Fault> {};

TEST_P(SparseNewtonRefuses, MalformedCoefficients) {
  const Fault& f = GetParam();
  const Vec values(f.index.size() + 1, 1.0);
  SparseMatrix F;
  F.rows = f.rows;
  F.cols = int64_t(f.start.size()) - 1;
  F.colStart = f.start.data();
  F.rowIndex = f.index.data();
  F.values = values.data();
  const size_t bytes = lmisolve::ipm::sparseNewtonPlanBytes(f.m, F);
  Vec memory(bytes / sizeof(double) + 1);
  SparseNewtonPlan plan;
  EXPECT_FALSE(lmisolve::ipm::buildSparseNewtonPlan(f.m, F, SparseNewtonOptions(), memory.data(),
                                                    f.enoughMemory ? bytes : bytes - 8, plan));
  EXPECT_EQ(plan.count, 0);
  EXPECT_EQ(plan.order, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SparseNewtonRefuses,
    ::testing::Values(Fault{"rows_not_m_squared", 2, 3, {0, 1, 2}, {0, 3}, true},
                      Fault{"start_not_at_zero", 2, 4, {1, 1, 2}, {0, 3}, true},
                      Fault{"start_decreasing", 2, 4, {0, 2, 1}, {0, 3}, true},
                      Fault{"row_index_negative", 2, 4, {0, 1, 2}, {-1, 3}, true},
                      Fault{"row_index_past_m_squared", 2, 4, {0, 1, 2}, {0, 4}, true},
                      Fault{"too_little_memory", 2, 4, {0, 1, 2}, {0, 3}, false}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

}  // namespace
