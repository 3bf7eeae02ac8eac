// Degenerate problems users meet, each small, with the status and optimum
// the compiled iteration must return: scaled rows, repeated eigenvalues,
// dependent and inconsistent equalities, equalities only, c = 0, far
// starting points, non-injective maps, cones of order 0 and zero data. Each
// run is also held to the fuzzer's checks (fuzz/solver_problem.h): the host's
// memory released, the returned point backing the claimed status, and the
// returned figures describing it.
//
// A case the solver does not pass yet is named DISABLED_..., with what it
// returns now beside it; it runs with --gtest_also_run_disabled_tests.
// The fuzzer's seed corpus is replayed here too, under the same checks.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/solver_problem.h"

namespace fuzzsolve {
namespace {

// A cone given by its constant term and one coefficient matrix per variable
// (m x m each, column-major).
struct ConeData {
  int m;
  Vec M0;
  std::vector<Vec> A;
  bool sparse = false;
};

struct Case {
  std::string name;
  int V;
  Vec c;
  std::vector<ConeData> cones;
  std::vector<Vec> G;  // rows of G x <= h
  Vec h;
  std::vector<Vec> A;  // rows of A x = b
  Vec b;
  Vec x0;
  lmisolve::Status status;
  double optimum = 0;  // for kSolved
};

void PrintTo(const Case& k, std::ostream* os) { *os << k.name; }

Instance instanceOf(const Case& k) {
  Instance in;
  in.V = k.V;
  in.c = k.c;
  for (const ConeData& d : k.cones) {
    Lmi l;
    l.m = d.m;
    l.M0 = d.M0;
    l.sparse = d.sparse;
    for (int i = 0; i < k.V; ++i) l.F.insert(l.F.end(), d.A[i].begin(), d.A[i].end());
    in.lmi.push_back(l);
  }
  in.p = static_cast<int>(k.G.size());
  in.q = static_cast<int>(k.A.size());
  in.G.assign(static_cast<std::size_t>(in.p) * k.V, 0.0);
  in.A.assign(static_cast<std::size_t>(in.q) * k.V, 0.0);
  for (int r = 0; r < in.p; ++r)
    for (int j = 0; j < k.V; ++j) in.G[r + static_cast<std::size_t>(in.p) * j] = k.G[r][j];
  for (int r = 0; r < in.q; ++r)
    for (int j = 0; j < k.V; ++j) in.A[r + static_cast<std::size_t>(in.q) * j] = k.A[r][j];
  in.h = k.h;
  in.b = k.b;
  in.x0 = k.x0;
  in.maxiter = 100;
  in.tol = 1e-8;
  in.tolInaccurate = 1e-6;
  in.known = k.status == lmisolve::kInfeasible ? Known::kInfeasible
             : k.status == lmisolve::kUnbounded ? Known::kUnbounded
                                                : Known::kOptimal;
  in.optimum = k.optimum;
  in.recipe = k.name;
  return in;
}

// min x s.t. x >= 1 and s (x - 3) >= 0: the second row decides, whatever s.
Case scaledRows(const char* name, double s) {
  return {name, 1, {1}, {}, {{-1}, {-s}}, {-1, -3 * s}, {}, {}, {}, lmisolve::kSolved, 3};
}
// The same with the rows as cones of order 1.
Case scaledCones(const char* name, double s) {
  return {name, 1, {1}, {{1, {-1}, {{1}}}, {1, {-3 * s}, {{s}}}}, {}, {}, {}, {}, {}, lmisolve::kSolved, 3};
}
// min y s.t. diag (1 + y, 1 - y) >= 0 from x0: the optimum -1.
Case farStart(const char* name, double x0) {
  return {name, 1, {1}, {{2, {1, 0, 0, 1}, {{1, 0, 0, -1}}}}, {}, {}, {}, {}, {x0}, lmisolve::kSolved, -1};
}

// The symmetric basis of order 2 for X = [x1 x2; x2 x3].
const std::vector<Vec> kSym2 = {{1, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 1}};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      scaledRows("scaledRows1", 1),
      scaledRows("scaledRows1e-10", 1e-10),
      scaledRows("scaledRows1e-5", 1e-5),
      scaledRows("scaledRows1e5", 1e5),
      scaledRows("scaledRows1e10", 1e10),
      scaledCones("scaledCones1e-10", 1e-10),
      scaledCones("scaledCones1e10", 1e10),
      // min trace X s.t. X >= I (order 2): X = I, every eigenvalue of S and Z repeated
      {"traceAboveIdentity", 3, {1, 0, 1}, {{2, {-1, 0, 0, -1}, kSym2}}, {}, {}, {}, {}, {}, lmisolve::kSolved, 2},
      // the same beside X >= 0, which is not active but shares every eigenvector
      {"traceAboveIdentityAndPsd",
       3,
       {1, 0, 1},
       {{2, {-1, 0, 0, -1}, kSym2}, {2, {0, 0, 0, 0}, kSym2, true}},
       {},
       {},
       {},
       {},
       {},
       lmisolve::kSolved,
       2},
      // min x1 + x2 s.t. x1 >= 1, x1 = x2 twice
      {"duplicatedEquality", 2, {1, 1}, {}, {{-1, 0}}, {-1}, {{1, -1}, {1, -1}}, {0, 0}, {}, lmisolve::kSolved, 2},
      // the same with the second row a multiple of the first
      {"dependentEquality", 2, {1, 1}, {}, {{-1, 0}}, {-1}, {{1, -1}, {-3, 3}}, {0, 0}, {}, lmisolve::kSolved, 2},
      // x1 = 1 and x1 = 2
      {"inconsistentEqualities", 2, {1, 1}, {}, {{-1, 0}}, {-1}, {{1, 0}, {1, 0}}, {1, 2}, {}, lmisolve::kInfeasible},
      // equalities only, fewer rows than variables: c in their row space
      {"equalitiesOnlyUnderdetermined", 3, {1, 1, 0}, {}, {}, {}, {{1, 1, 0}}, {1}, {}, lmisolve::kSolved, 1},
      // equalities only, c not in their row space
      {"equalitiesOnlyUnbounded", 2, {1, 0}, {}, {}, {}, {{0, 1}}, {1}, {}, lmisolve::kUnbounded},
      // c = 0: any point of [1 x; x 1] >= 0
      {"feasibilityLmi", 1, {0}, {{2, {1, 0, 0, 1}, {{0, 1, 1, 0}}}}, {}, {}, {}, {}, {}, lmisolve::kSolved, 0},
      // c = 0 with an equality that fixes a variable
      {"feasibilityWithEquality", 2, {0, 0}, {{1, {0}, {{1}, {0}}}}, {}, {}, {{1, 1}}, {2}, {}, lmisolve::kSolved, 0},
      // c = 0, infeasible: x >= 1 and x <= 0
      {"feasibilityInfeasible", 1, {0}, {}, {{-1}, {1}}, {-1, 0}, {}, {}, {}, lmisolve::kInfeasible},
      farStart("farStart1e20", 1e20),
      farStart("farStart1e50", 1e50),
      farStart("farStart1e100", 1e100),
      farStart("farStartMinus1e20", -1e20),
      // 4 variables whose coefficients span 3 dimensions: x4 counts as x1 + x2
      {"nonInjectiveMap",
       4,
       {1, 1, 1, 2},
       {{3, {-1, 0, 0, 0, -1, 0, 0, 0, -1},
         {{1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 1},
          {1, 0, 0, 0, 1, 0, 0, 0, 0}}}},
       {},
       {},
       {},
       {},
       {},
       lmisolve::kSolved,
       3},
      // a variable in nothing, with no cost
      {"unusedVariable", 2, {1, 0}, {}, {{-1, 0}}, {-1}, {}, {}, {}, lmisolve::kSolved, 1},
      // min x s.t. x >= 1 beside a cone of order 0, dense and sparse
      {"orderZeroConeDense", 1, {1}, {{0, {}, {{}}}}, {{-1}}, {-1}, {}, {}, {}, lmisolve::kSolved, 1},
      {"orderZeroConeSparse", 1, {1}, {{0, {}, {{}}, true}}, {{-1}}, {-1}, {}, {}, {}, lmisolve::kSolved, 1},
      // nothing but cones of order 0 and c = 0
      {"orderZeroConesOnly", 2, {0, 0}, {{0, {}, {{}, {}}}, {0, {}, {{}, {}}, true}}, {}, {}, {}, {}, {}, lmisolve::kSolved,
       0},
      // a cone with zero coefficients that holds (I >= 0) beside x >= 1
      {"zeroCoefficientCone", 1, {1}, {{2, {1, 0, 0, 1}, {{0, 0, 0, 0}}}}, {{-1}}, {-1}, {}, {}, {}, lmisolve::kSolved, 1},
      // c = 0 and 0 >= 0: every point feasible, none strictly
      {"zeroData", 1, {0}, {{1, {0}, {{0}}}}, {}, {}, {}, {}, {}, lmisolve::kSolved, 0},
      // a cone with zero coefficients that fails (-I >= 0)
      {"zeroCoefficientConeInfeasible", 1, {1}, {{2, {-1, 0, 0, -1}, {{0, 0, 0, 0}}}}, {}, {}, {}, {}, {},
       lmisolve::kInfeasible},
      // min x s.t. 1e-12 x >= 1: x = 1e12, a scale the equilibration removes
      {"tinyCoefficient", 1, {1}, {{1, {-1}, {{1e-12}}}}, {}, {}, {}, {}, {}, lmisolve::kSolved, 1e12},
      // c = 0 and x1 - x2 = 1e12 in a tiny equality, x1 >= 0
      {"feasibilityTinyEquality", 2, {0, 0}, {{1, {0}, {{1}, {0}}}}, {}, {}, {{1e-12, -1e-12}}, {1}, {},
       lmisolve::kSolved, 0},
      // c = 0 and two equalities, one 7 times the other, x1 >= 0
      {"feasibilityDependentEqualities", 2, {0, 0}, {{1, {0}, {{1}, {0}}}}, {}, {}, {{1, -1}, {-7, 7}},
       {1, -7}, {}, lmisolve::kSolved, 0},
      // x = 1 and x = 2 in rows of norm 1e12: inconsistent whatever the rows' size
      {"inconsistentLargeEqualities", 1, {1}, {}, {{-1}}, {0}, {{1e12}, {1e12}}, {1, 2}, {}, lmisolve::kInfeasible},
      // the same as 2.5e23 x = 2.5e11 and 2.5e23 x = 7.5e11 beside x >= 0
      {"inconsistentHugeEqualities", 1, {1}, {}, {{-1}}, {0}, {{2.5e23}, {2.5e23}}, {2.5e11, 7.5e11}, {},
       lmisolve::kInfeasible},
      // min x1 + 1e-12 x2 s.t. diag (1e8 x1 - 1, 1e-12 x2 + 1) >= 0: x2 is seen by the cone, however small
      // its coefficient, and the optimum 1e-8 - 1 is finite
      {"smallColumnBesideLargeOne", 2, {1, 1e-12}, {{2, {-1, 0, 0, 1}, {{1e8, 0, 0, 0}, {0, 0, 0, 1e-12}}}}, {}, {}, {}, {},
       {}, lmisolve::kSolved, 1e-8 - 1},
      // the same with 1e12 against 1e-12 and a cost of 1e-18 on x2: optimum 1e-12 - 1e-6
      {"tinyColumnBesideHugeOne", 2, {1, 1e-18}, {{2, {-1, 0, 0, 1}, {{1e12, 0, 0, 0}, {0, 0, 0, 1e-12}}}}, {}, {}, {}, {},
       {}, lmisolve::kSolved, 1e-12 - 1e-6},
      // min 100 x1 + 1e-18 x3 s.t. [1e8 x1, 1e12 x2; 1e12 x2, 1e-12 x3] >= I: x3 = 1e12, the optimum 2e-6
      {"tinyDiagonalBesideHugeOffDiagonal", 3, {100, 0, 1e-18},
       {{2, {-1, 0, 0, -1}, {{1e8, 0, 0, 0}, {0, 1e12, 1e12, 0}, {0, 0, 0, 1e-12}}}}, {}, {}, {}, {}, {}, lmisolve::kSolved,
       2e-6},
      // a constant cone (zero coefficients) of size 5e12 beside x >= 1: its Z must still be complementary
      {"hugeConstantCone", 1, {1}, {{3, {5e12, 0, 0, 0, 5e12, 0, 0, 0, 5e12}, {{0, 0, 0, 0, 0, 0, 0, 0, 0}}}}, {{-1}}, {-1}, {},
       {}, {}, lmisolve::kSolved, 1},
      // the same beside a cone that decides: min x s.t. [x 1; 1 x] >= 0
      {"hugeConstantConeBesideLmi", 1, {1},
       {{3, {5e12, 0, 0, 0, 5e12, 0, 0, 0, 5e12}, {{0, 0, 0, 0, 0, 0, 0, 0, 0}}}, {2, {0, 1, 1, 0}, {{1, 0, 0, 1}}}}, {}, {},
       {}, {}, {}, lmisolve::kSolved, 1},
      // min x1/4 - 1.75e24 x2 s.t. -2.5e-25 x1 + 1.75 x2 <= 4.453125e-13: bounded (w = 1e24), at x1 = -1.78125e12
      {"costAndRowOfOppositeScales", 2, {0.25, -1.75e24}, {}, {{-2.5e-25, 1.75}}, {4.453125e-13}, {}, {}, {},
       lmisolve::kSolved, -4.453125e11},
      // the same from x0 = -2.5e19 (1, 1)
      {"costAndRowOfOppositeScalesFarStart", 2, {0.25, -1.75e24}, {}, {{-2.5e-25, 1.75}}, {4.453125e-13}, {}, {},
       {-2.5e19, -2.5e19}, lmisolve::kSolved, -4.453125e11},
      // c = 0 and 0 = 4: a zero equality row with a right side
      {"zeroEqualityRowWithRightSide", 3, {0, 0, 0}, {}, {}, {}, {{0, 0, 0}, {0, 0, 0}}, {0, 4}, {}, lmisolve::kInfeasible},
      // c = 0, 0 <= 1 four times and 0 = 1e-3
      {"zeroEqualityRowWithSmallRightSide", 1, {0}, {}, {{0}, {0}, {0}, {0}}, {1, 1, 1, 1}, {{0}, {0}}, {0, 1e-3}, {},
       lmisolve::kInfeasible},
  };
  return all;
}

class Degenerate : public ::testing::TestWithParam<Case> {};

TEST_P(Degenerate, ReturnsTheKnownAnswer) {
  const Case& k = GetParam();
  const Instance in = instanceOf(k);
  const fuzzsolve::Run run = solveInstance(in);
  const lmisolve::Result& R = run.R;
  for (const Verdict& v : check(in, run, 10)) {
    if (v.kind != Finding::kWeak) ADD_FAILURE() << findingName(v.kind) << ": " << v.text;
  }
  ASSERT_EQ(R.status, k.status) << statusName(R.status) << ": " << R.message << "\n" << describe(in);
  if (k.status == lmisolve::kSolved) {
    double cx = 0;
    for (int i = 0; i < k.V; ++i) cx += k.c[i] * run.x[i];
    EXPECT_NEAR(cx, k.optimum, 1e-6 * (1 + std::fabs(k.optimum))) << R.message;
  }
}

std::vector<Case> casesWhere(bool disabled) {
  std::vector<Case> out;
  for (const Case& k : cases())
    if ((k.name.rfind("DISABLED_", 0) == 0) == disabled) out.push_back(k);
  return out;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n = info.param.name;
  if (n.rfind("DISABLED_", 0) == 0) n = n.substr(9);
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, Degenerate, ::testing::ValuesIn(casesWhere(false)), caseName);
// The cases named DISABLED_ in the table: gtest skips a suite whose name
// starts so.
INSTANTIATE_TEST_SUITE_P(DISABLED_NotYet, Degenerate, ::testing::ValuesIn(casesWhere(true)), caseName);

// The fuzzer's seeds (fuzz/corpus/solver), each held to its checks: no fault,
// no claim the returned point does not back, no figure that is not the
// point's, no answer the generator knows to be wrong.
TEST(SeedCorpus, EverySeedMeetsTheFuzzerChecks) {
  const std::filesystem::path dir = std::filesystem::path(FUZZ_DIR) / "corpus" / "solver";
  int seen = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const Instance in = decode(bytes.data(), bytes.size());
    const fuzzsolve::Run run = solveInstance(in);
    for (const Verdict& v : check(in, run, 10))
      if (v.kind != Finding::kWeak && v.kind != Finding::kLoose)
        ADD_FAILURE() << e.path().filename().string() << ": " << findingName(v.kind) << ": " << v.text;
    ++seen;
  }
  EXPECT_GT(seen, 0) << "no seeds in " << dir;
}

}  // namespace
}  // namespace fuzzsolve
