// The Newton matrix of a cone given by its coefficients alone: the factors
// the core derives (cone_forms.h) through the kernels' fill
// (detbarrier/newton_matrix.h), against H_ij = trace (R A_i R' R A_j R')
// by plain loops, for coefficients of every shape the factoring treats
// differently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "detbarrier/newton_matrix.h"
#include "solver/cone_forms.h"
#include "tests/support/calloc_host.h"

namespace {

using Vec = std::vector<double>;

// How a coefficient is made: the factoring takes diagonal ones directly and
// the others through the eigenvalues of their nonzero rows and columns.
enum class Shape { Zero, Diagonal, IndefiniteDiagonal, RankOne, Indefinite, OneCorner };

Vec coefficient(Shape s, int m, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec A(static_cast<std::size_t>(m) * m, 0.0);
  auto at = [&](int i, int j) -> double& { return A[i + static_cast<std::size_t>(j) * m]; };
  switch (s) {
    case Shape::Zero: break;
    case Shape::Diagonal:
      for (int i = 0; i < m; i += 2) at(i, i) = 1.0 + std::fabs(u(gen));
      break;
    case Shape::IndefiniteDiagonal:
      for (int i = 0; i < m; ++i) at(i, i) = u(gen);
      break;
    case Shape::RankOne: {
      Vec v(m);
      for (int i = 1; i < m; ++i) v[i] = u(gen);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) at(i, j) = v[i] * v[j];
      break;
    }
    case Shape::Indefinite:
      for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) at(i, j) = at(j, i) = u(gen);
      break;
    case Shape::OneCorner:  // an off-diagonal pair only: eigenvalues +-v
      at(0, m - 1) = at(m - 1, 0) = 0.7;
      break;
  }
  return A;
}

// trace (R A_i R' R A_j R') by plain loops.
Vec referenceNewton(const std::vector<Vec>& A, const Vec& R, int m) {
  const int V = static_cast<int>(A.size());
  std::vector<Vec> B(V, Vec(static_cast<std::size_t>(m) * m, 0.0));
  for (int i = 0; i < V; ++i)
    for (int r = 0; r < m; ++r)
      for (int c = 0; c < m; ++c) {
        double s = 0;
        for (int a = 0; a < m; ++a)
          for (int b = 0; b < m; ++b) s += R[r + a * m] * A[i][a + b * m] * R[c + b * m];
        B[i][r + c * m] = s;
      }
  Vec H(static_cast<std::size_t>(V) * V, 0.0);
  for (int i = 0; i < V; ++i)
    for (int j = 0; j < V; ++j) {
      double s = 0;
      for (int k = 0; k < m * m; ++k) s += B[i][k] * B[j][k];
      H[i + static_cast<std::size_t>(j) * V] = s;
    }
  return H;
}

struct Case {
  const char* name;
  int m;
  std::vector<Shape> shapes;  // one per variable
  bool sparse;
};

class DerivedNewtonMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(DerivedNewtonMatrix, MatchesTheTraceFormula) {
  const Case& k = GetParam();
  const int m = k.m, V = static_cast<int>(k.shapes.size());
  std::mt19937 gen(7 + m * 13 + V);
  std::vector<Vec> A;
  for (Shape s : k.shapes) A.push_back(coefficient(s, m, gen));
  Vec F;
  for (const Vec& a : A) F.insert(F.end(), a.begin(), a.end());
  // The sparse form lists every nonzero, the (0, 0) entry split in two
  // where it is one: repeated entries are summed.
  std::vector<int64_t> start{0}, index;
  Vec values;
  for (int i = 0; i < V; ++i) {
    for (int r = 0; r < m * m; ++r) {
      const double v = A[i][r];
      if (v == 0) continue;
      if (r == 0) {
        index.push_back(r);
        values.push_back(0.25 * v);
        index.push_back(r);
        values.push_back(0.75 * v);
      } else {
        index.push_back(r);
        values.push_back(v);
      }
    }
    start.push_back(static_cast<int64_t>(index.size()));
  }
  lmisolve::Cone cone;
  cone.m = m;
  if (k.sparse) {
    cone.sparseF.rows = static_cast<int64_t>(m) * m;
    cone.sparseF.cols = V;
    cone.sparseF.colStart = start.data();
    cone.sparseF.rowIndex = index.data();
    cone.sparseF.values = values.data();
  } else {
    cone.denseF = F.data();
  }
  Vec R(static_cast<std::size_t>(m) * m);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double& r : R) r = u(gen);
  for (int i = 0; i < m; ++i) R[i + static_cast<std::size_t>(i) * m] += 2.0;

  CallocHost host;
  barrier::KernelCone form;
  void* blocks[2];
  ASSERT_TRUE(lmisolve::scalarForm(cone, V, host, form, blocks));
  Vec scratch(barrier::newtonScratchLength(form) + 1);
  const int ld = V + 3;  // a leading dimension past V: the rows beyond stay as they were
  Vec H(static_cast<std::size_t>(ld) * V, -5.0);
  for (int threads : {1, 4}) {
    Vec Hk = H;
    barrier::addNewtonMatrix(form, R.data(), scratch.data(), Hk.data(), ld, threads);
    const Vec want = referenceNewton(A, R, m);
    double top = 0;
    for (double w : want) top = std::fmax(top, std::fabs(w));
    for (int j = 0; j < V; ++j)
      for (int i = 0; i < ld; ++i) {
        const double got = Hk[i + static_cast<std::size_t>(j) * ld];
        if (i <= j && i < V) {
          EXPECT_NEAR(got + 5.0, want[i + static_cast<std::size_t>(j) * V], 1e-13 * (1 + top) * m * m)
              << k.name << " (" << i << ", " << j << "), " << threads << " threads";
        } else {
          EXPECT_EQ(got, -5.0) << k.name << ": (" << i << ", " << j << ") is below the diagonal or past V";
        }
      }
  }
  host.release(blocks[0]);
  host.release(blocks[1]);
  EXPECT_EQ(host.outstanding(), 0u);
  EXPECT_EQ(host.faults, 0);
}

using S = Shape;
INSTANTIATE_TEST_SUITE_P(
    Coefficients, DerivedNewtonMatrix,
    ::testing::Values(Case{"every_shape_dense", 5, {S::Diagonal, S::Indefinite, S::Zero, S::RankOne, S::OneCorner,
                                                    S::IndefiniteDiagonal}, false},
                      Case{"every_shape_sparse", 5, {S::IndefiniteDiagonal, S::OneCorner, S::RankOne, S::Zero,
                                                     S::Indefinite, S::Diagonal}, true},
                      Case{"order_one", 1, {S::Diagonal, S::IndefiniteDiagonal, S::Zero}, true},
                      Case{"split_over_threads", 3, std::vector<Shape>(400, S::Indefinite), true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
