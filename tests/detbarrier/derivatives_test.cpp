#include "detbarrier/derivatives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/detbarrier/derivative_reference.h"

namespace barrier {
namespace {

using testref::at;
using testref::Kind;
using testref::KindTables;
using testref::Mismatches;

KindTables symTables(std::vector<int32_t> order, std::vector<int32_t> plus, std::vector<int32_t> minus,
                     std::vector<int32_t> cross) {
  KindTables k;
  k.kind = Kind::Sym;
  k.n = int32_t(order.size());
  k.t[0] = order;
  k.t[1] = plus;
  k.t[2] = minus;
  k.t[3] = cross;
  return k;
}
KindTables twoTables(Kind kind, int32_t n, std::vector<int32_t> a, std::vector<int32_t> b) {
  KindTables k;
  k.kind = kind;
  k.n = n;
  k.t[0] = a;
  k.t[1] = b;
  return k;
}

// G(a, b) = a * b (1-based): a rank-one Gram matrix with distinct entries, so
// that a wrong row shows in the result.
std::vector<double> outerGram(int n) {
  std::vector<double> g(size_t(n) * n);
  for (int b = 0; b < n; ++b)
    for (int a = 0; a < n; ++a) g[size_t(b) * n + a] = double(a + 1) * (b + 1);
  return g;
}

// A hand-checked case: the kind's tables, its Gram matrix (column-major, order
// gramOrder), the change of each of its gradient entries and the change of its
// Hessian's upper triangle, row by row over the kind's positions.
struct WorkedCase {
  const char* name;
  KindTables tables;
  std::vector<double> gram;
  int32_t gramOrder;
  std::vector<double> gradient;
  std::vector<double> upper;
};

std::vector<WorkedCase> workedCases() {
  const std::vector<double> g235 = {2, 3, 3, 5};
  std::vector<double> skewIdentity(16, 0.0);
  for (int i = 0; i < 4; ++i) skewIdentity[i * 4 + i] = 1.0;
  skewIdentity[3] = skewIdentity[12] = 1.0;
  return {
      {"sym order 2, one plus term", symTables({2}, {1}, {0}, {0}), g235, 2, {-2, -6, -5}, {4, 12, 9, 38, 30, 25}},
      {"sym order 2, one minus term", symTables({2}, {0}, {1}, {0}), g235, 2, {2, 6, 5}, {4, 12, 9, 38, 30, 25}},
      {"sym order 1, one cross term", symTables({1}, {0}, {0}, {1}), g235, 2, {-6}, {38}},
      {"sym two order-1 blocks, plus terms", symTables({1, 1}, {1, 1}, {0, 0}, {0, 0}), g235, 2, {-2, -5},
       {4, 9, 25}},
      {"sym block without terms before a plus block", symTables({2, 1}, {0, 1}, {0, 0}, {0, 0}), {2}, 1,
       {0, 0, 0, -2},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 4}},
      {"skew order 2, one term", twoTables(Kind::Skew, 1, {2}, {1}), skewIdentity, 4, {-2}, {6}},
      // K = 6: block 1 has right rows 1-4 and left rows 7-10, block 2 right
      // rows 5, 6 and left rows 11, 12.
      {"skew blocks with 2 and 1 terms", twoTables(Kind::Skew, 2, {2, 2}, {2, 1}), outerGram(12), 12, {24, 12},
       {576, 288, 144}},
      // The order-1 block has no variable but its rows count: K = 3, the second
      // block has right rows 2, 3 and left rows 5, 6.
      {"skew order-1 block before an order-2 block", twoTables(Kind::Skew, 2, {1, 2}, {1, 1}), outerGram(6), 6,
       {6},
       {36}},
      {"rect 1 x 1, one term", twoTables(Kind::Rect, 1, {1, 1}, {1}), g235, 2, {-6}, {38}},
      {"rect 2 x 1, one term", twoTables(Kind::Rect, 1, {2, 1}, {1}), {2, 3, 1, 3, 5, 4, 1, 4, 6}, 3, {-2, -8},
       {26, 44, 92}},
      {"rect block without terms before a 1 x 1 block", twoTables(Kind::Rect, 2, {1, 1, 1, 1}, {0, 1}), g235, 2,
       {0, -6},
       {0, 0, 38}},
  };
}

TEST(DerivativeKernels, WorkedCases) {
  const int32_t offset = 2;
  const double before = 7.0;
  for (const WorkedCase& c : workedCases()) {
    SCOPED_TRACE(c.name);
    const int32_t len = c.tables.length();
    ASSERT_EQ(size_t(len), c.gradient.size());
    ASSERT_EQ(size_t(len) * (len + 1) / 2, c.upper.size());
    const int32_t V = offset + len + 2;
    std::vector<double> gradient(V, 1.0), hessian(size_t(V) * V, before);
    testref::callDerivatives(c.tables, c.gram.data(), c.gramOrder, hessian.data(), V, gradient.data(), offset);

    for (int32_t k = 0; k < V; ++k) {
      const bool mine = k >= offset && k < offset + len;
      EXPECT_DOUBLE_EQ(gradient[k], 1.0 + (mine ? c.gradient[k - offset] : 0.0)) << "gradient " << k;
    }
    size_t u = 0;
    for (int32_t row = 0; row < V; ++row)
      for (int32_t col = 0; col < V; ++col) {
        const bool mineRow = row >= offset && row < offset + len;
        const bool mineCol = col >= offset && col < offset + len;
        const double got = hessian[size_t(col) * V + row];
        if (mineRow && mineCol) {
          if (row <= col) {
            EXPECT_DOUBLE_EQ(got, before + c.upper[u++]) << "hessian " << at(row, col);
          }
        } else {
          EXPECT_EQ(got, before) << "hessian " << at(row, col);
        }
      }
  }
}

TEST(DerivativeKernels, ScalarAddsItsHessianAndItsGradient) {
  // Variable 1: one plus and one minus column; variable 2: no columns.
  const KindTables scalars = twoTables(Kind::Scalar, 2, {1, 0}, {1, 0});
  const std::vector<double> gram = {2, 3, 3, 5};
  const int32_t offset = 3, V = 7;
  std::vector<double> gradient(V, 1.0), hessian(size_t(V) * V, 7.0);
  testref::callDerivatives(scalars, gram.data(), 2, hessian.data(), V, gradient.data(), offset);

  const std::vector<double> wantGradient = {1, 1, 1, 4, 1, 1, 1};
  EXPECT_EQ(gradient, wantGradient);
  auto H = [&](int r, int c) { return hessian[size_t(c) * V + r]; };
  EXPECT_DOUBLE_EQ(H(3, 3), 7.0 + 11.0);
  EXPECT_EQ(H(3, 4), 7.0);
  EXPECT_EQ(H(4, 4), 7.0);
  for (int r = 0; r < V; ++r)
    for (int c = 0; c < V; ++c) {
      const bool mine = r == 3 && c == 3;
      if (!mine) {
        EXPECT_EQ(H(r, c), 7.0) << at(r, c);
      }
    }
}

// Random problems: stacks of random rows for every term, a random symmetric
// positive definite P standing for M^-1, G = J P J', and a dense evaluation of
// every gradient and Hessian entry of the kind.

class RandomDerivatives : public ::testing::TestWithParam<Kind> {};

TEST_P(RandomDerivatives, MatchDenseTraces) {
  const Kind kind = GetParam();
  const int k = int(kind);
  unsigned seed = 11;
  for (const testref::BlockShapes& shapes : testref::kRandomLayouts)
    for (int m : {5, 8}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", m " + std::to_string(m));
      const testref::Problem pr = testref::makeProblem(shapes, seed++, m, 2);
      const std::vector<double> gram = testref::gramOf(pr.stack[k], pr.P, pr.stack[k]);
      const int32_t V = pr.V, ldH = V + 1;

      std::mt19937 gen(seed);
      std::uniform_real_distribution<double> unif(-1.0, 1.0);
      std::vector<double> gradient0(V), hessian0(size_t(ldH) * V);
      for (double& v : gradient0) v = unif(gen);
      for (double& v : hessian0) v = unif(gen);
      std::vector<double> gradient = gradient0, hessian = hessian0;
      testref::callDerivatives(pr.of(kind), gram.data(), pr.stack[k].rows, hessian.data(), ldH,
                               gradient.data(), pr.offset[k]);

      Mismatches bad;
      std::vector<const testref::Variable*> byPos(V, nullptr);
      for (const testref::Variable& v : pr.vars)
        if (v.kind == kind) byPos[v.pos] = &v;
      ASSERT_EQ(std::count_if(byPos.begin(), byPos.end(), [](auto* p) { return p != nullptr; }),
                pr.of(kind).length());
      for (int p = 0; p < V; ++p) {
        if (!byPos[p]) {
          bad.check(gradient[p] == gradient0[p], "gradient " + std::to_string(p) + " touched");
          continue;
        }
        const double want = -testref::trace(byPos[p]->PD);
        bad.near(gradient[p] - gradient0[p], want, testref::tolerance(m, testref::trace(byPos[p]->absPD)),
                 "gradient " + std::to_string(p));
      }
      for (int col = 0; col < V; ++col)
        for (int row = 0; row < ldH; ++row) {
          const size_t idx = size_t(col) * ldH + row;
          const bool mine = row < V && byPos[row] && byPos[col];
          // The kernels write the upper triangle only: the mirror may fill
          // the lower one of finished columns while other columns fill.
          if (!mine || row > col) {
            bad.check(hessian[idx] == hessian0[idx], "hessian " + at(row, col) + " touched");
          } else {
            const double want = testref::traceOfProduct(byPos[row]->PD, byPos[col]->PD);
            const double scale = testref::traceOfProduct(byPos[row]->absPD, byPos[col]->absPD);
            bad.near(hessian[idx] - hessian0[idx], want, testref::tolerance(m, scale),
                     "hessian " + at(row, col));
          }
        }
      EXPECT_EQ(bad.count(), 0) << bad.text();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RandomDerivatives,
                         ::testing::Values(Kind::Sym, Kind::Skew, Kind::Rect, Kind::Scalar),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(testref::kindName(info.param));
                         });

}  // namespace
}  // namespace barrier
