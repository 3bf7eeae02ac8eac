#include "detbarrier/cross_hessian.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/detbarrier/derivative_reference.h"

namespace barrier {
namespace {

using testref::at;
using testref::Kind;
using testref::KindTables;
using testref::Mismatches;

KindTables tables(Kind kind, int32_t n, std::vector<int32_t> a, std::vector<int32_t> b,
                  std::vector<int32_t> c = {}, std::vector<int32_t> d = {}) {
  KindTables k;
  k.kind = kind;
  k.n = n;
  k.t[0] = std::move(a);
  k.t[1] = std::move(b);
  k.t[2] = std::move(c);
  k.t[3] = std::move(d);
  return k;
}

// A hand-checked cross block: the two kinds' tables, the cross Gram matrix
// (column-major, leading dimension gramRows) and the change of every entry of
// the block, row by row (rows: the first kind's positions, columns: the
// second's).
struct CrossCase {
  const char* name;
  KindTables first, second;
  std::vector<double> gram;
  int32_t gramRows;
  std::vector<double> block;
};

std::vector<CrossCase> crossCases() {
  const KindTables skew2 = tables(Kind::Skew, 1, {2}, {1});
  const KindTables rect1 = tables(Kind::Rect, 1, {1, 1}, {1});
  const KindTables plusScalar = tables(Kind::Scalar, 1, {1}, {0});
  std::vector<double> ramp12(12);
  for (int i = 0; i < 12; ++i) ramp12[i] = i + 1;
  return {
      {"sym order 1 plus x skew order 2", tables(Kind::Sym, 1, {1}, {1}, {0}, {0}), skew2, {1, 2, 3, 4}, 1, {-4}},
      {"sym order 2 minus x skew order 2", tables(Kind::Sym, 1, {2}, {0}, {1}, {0}), skew2,
       {1, 5, 2, 6, 3, 7, 4, 8}, 2, {4, 8, 4}},
      {"sym order 2 plus x scalar plus column", tables(Kind::Sym, 1, {2}, {1}, {0}, {0}), plusScalar, {2, 3}, 2,
       {4, 12, 9}},
      {"sym order 1 cross x rect 1 x 1", tables(Kind::Sym, 1, {1}, {0}, {0}, {1}), rect1, {1, 3, 2, 4}, 2, {20}},
      {"skew order 2 x rect 1 x 1", skew2, rect1, {1, 3, 5, 7, 2, 4, 6, 8}, 4, {-32}},
      {"skew order 2 x scalar plus column", skew2, plusScalar, {1, 2, 3, 4}, 4, {-4}},
      {"rect 1 x 1 x scalar minus column", rect1, tables(Kind::Scalar, 1, {0}, {1}), {2, 3}, 2, {-12}},
      // K = 6: the second skew block's term has right rows 5, 6, left 11, 12.
      {"skew blocks with 2 and 1 terms x scalar", tables(Kind::Skew, 2, {2, 2}, {2, 1}), plusScalar, ramp12, 12,
       {-24, -12}},
      // A block without terms adds nothing but shifts the next block.
      {"rect block without terms x scalar", tables(Kind::Rect, 2, {1, 1, 1, 1}, {0, 1}),
       tables(Kind::Scalar, 1, {0}, {1}), {2, 3}, 2, {0, -12}},
      {"sym x scalar without columns", tables(Kind::Sym, 1, {1}, {1}, {0}, {0}),
       tables(Kind::Scalar, 2, {0, 1}, {0, 0}), {5}, 1, {0, 25}},
  };
}

TEST(CrossHessianKernels, WorkedCases) {
  const double before = 7.0;
  for (const CrossCase& c : crossCases()) {
    SCOPED_TRACE(c.name);
    const int32_t lenA = c.first.length(), lenB = c.second.length();
    ASSERT_EQ(size_t(lenA) * lenB, c.block.size());
    const int32_t offA = 2, offB = offA + lenA + 1, V = offB + lenB + 2;
    std::vector<double> hessian(size_t(V) * V, before);
    ASSERT_TRUE(testref::callCross(c.first, c.second, c.gram.data(), c.gramRows, hessian.data(), V, offA, offB));
    for (int32_t row = 0; row < V; ++row)
      for (int32_t col = 0; col < V; ++col) {
        const double got = hessian[size_t(col) * V + row];
        const bool inBlock = row >= offA && row < offA + lenA && col >= offB && col < offB + lenB;
        const double want = inBlock ? before + c.block[size_t(row - offA) * lenB + (col - offB)] : before;
        if (inBlock)
          EXPECT_DOUBLE_EQ(got, want) << at(row, col);
        else
          EXPECT_EQ(got, want) << at(row, col);
      }
  }
}

// Random problems as for the kind kernels, with G = J_A P J_B' for the two
// kinds' stacks; every entry of the cross block is trace(P D_xi P D_eta).

class RandomCrossHessian : public ::testing::TestWithParam<std::pair<Kind, Kind>> {};

TEST_P(RandomCrossHessian, MatchesDenseTraces) {
  const Kind kindA = GetParam().first, kindB = GetParam().second;
  const int a = int(kindA), b = int(kindB);
  unsigned seed = 101;
  for (const testref::BlockShapes& shapes : testref::kRandomLayouts)
    for (int m : {5, 8}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", m " + std::to_string(m));
      const testref::Problem pr = testref::makeProblem(shapes, seed++, m, 2);
      const std::vector<double> gram = testref::gramOf(pr.stack[a], pr.P, pr.stack[b]);
      const int32_t V = pr.V, ldH = V + 1;

      std::mt19937 gen(seed);
      std::uniform_real_distribution<double> unif(-1.0, 1.0);
      std::vector<double> hessian0(size_t(ldH) * V);
      for (double& v : hessian0) v = unif(gen);
      std::vector<double> hessian = hessian0;
      ASSERT_TRUE(testref::callCross(pr.of(kindA), pr.of(kindB), gram.data(), pr.stack[a].rows, hessian.data(),
                                     ldH, pr.offset[a], pr.offset[b]));

      std::vector<const testref::Variable*> byPos(ldH, nullptr);
      for (const testref::Variable& v : pr.vars) byPos[v.pos] = &v;
      Mismatches bad;
      for (int col = 0; col < V; ++col)
        for (int row = 0; row < ldH; ++row) {
          const size_t idx = size_t(col) * ldH + row;
          const bool inBlock = byPos[row] && byPos[row]->kind == kindA && byPos[col] && byPos[col]->kind == kindB;
          if (!inBlock) {
            bad.check(hessian[idx] == hessian0[idx], "hessian " + at(row, col) + " touched");
            continue;
          }
          const double want = testref::traceOfProduct(byPos[row]->PD, byPos[col]->PD);
          const double scale = testref::traceOfProduct(byPos[row]->absPD, byPos[col]->absPD);
          bad.near(hessian[idx] - hessian0[idx], want, testref::tolerance(m, scale), "hessian " + at(row, col));
        }
      EXPECT_EQ(bad.count(), 0) << bad.text();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPairOfKinds, RandomCrossHessian,
                         ::testing::Values(std::make_pair(Kind::Sym, Kind::Skew),
                                           std::make_pair(Kind::Sym, Kind::Rect),
                                           std::make_pair(Kind::Sym, Kind::Scalar),
                                           std::make_pair(Kind::Skew, Kind::Rect),
                                           std::make_pair(Kind::Skew, Kind::Scalar),
                                           std::make_pair(Kind::Rect, Kind::Scalar)),
                         [](const ::testing::TestParamInfo<std::pair<Kind, Kind>>& info) {
                           return std::string(testref::kindName(info.param.first)) + "_" +
                                  testref::kindName(info.param.second);
                         });

}  // namespace
}  // namespace barrier
