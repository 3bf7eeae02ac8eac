// The embedding and derivative kernels of the Hermitian bound barriers,
// against the dense definitions and finite differences of -ln det Z.
#include "hermbound/embedding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/hermbound/herm_reference.h"

namespace {

using hermtest::Matrix;
using hermtest::Scene;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Matrix kernelEmbedding(const Scene& sc, int ldZ) {
  Matrix Z(ldZ * 2 * sc.n, kNaN);
  barrier::hermEmbedding({sc.n, sc.oX, sc.oY, sc.sign}, sc.point.data(), {sc.boundRe.data(), sc.boundIm.data(), sc.ld},
                         {Z.data(), ldZ});
  return Z;
}

struct Case {
  int n;
  double sign;
};

class HermKernels : public ::testing::TestWithParam<Case> {
 protected:
  Scene scene() {
    Scene sc = hermtest::makeLayout(GetParam().n, GetParam().sign, GetParam().n + 2);
    std::mt19937 rng(1000 + 17 * GetParam().n + (GetParam().sign > 0 ? 0 : 1));
    hermtest::fillPositiveScene(sc, rng);
    return sc;
  }
};

// Every entry set, exactly the dense embedding, and nothing written to the
// rows of Z's padding; the unread bound entries hold 1e6 and would show.
TEST_P(HermKernels, EmbeddingIsTheDenseEmbeddingOfTheSlack) {
  const Scene sc = scene();
  const int m = 2 * sc.n, ldZ = m + 3;
  const Matrix Z = kernelEmbedding(sc, ldZ);
  const Matrix ref = hermtest::referenceEmbedding(sc, sc.point);
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < m; ++i) EXPECT_EQ(Z[j * ldZ + i], ref[j * m + i]) << "Z(" << i + 1 << "," << j + 1 << ")";
    for (int i = m; i < ldZ; ++i) EXPECT_TRUE(std::isnan(Z[j * ldZ + i])) << "padding row " << i + 1;
  }
}

// -ln det Z as a function of the decision vector.

struct Derivatives {
  std::vector<double> gradientIn, gradient;
  Matrix hessianIn, hessian;
  int ldH;
};

// Runs the derivative kernel on random gradient and Hessian inputs (lower
// triangle included) with ldH larger than V.
Derivatives runDerivatives(const Scene& sc, const Matrix& W, bool withHessian = true) {
  Derivatives d;
  d.ldH = sc.V + 3;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  d.gradientIn.resize(sc.V);
  for (double& g : d.gradientIn) g = u(rng);
  d.hessianIn.resize(d.ldH * sc.V);
  for (double& h : d.hessianIn) h = u(rng);
  d.gradient = d.gradientIn;
  d.hessian = d.hessianIn;
  barrier::hermDerivatives({sc.n, sc.oX, sc.oY, sc.sign}, {W.data(), 2 * sc.n}, d.gradient.data(),
                           {withHessian ? d.hessian.data() : nullptr, d.ldH});
  return d;
}

bool isHerm(const Scene& sc, int v) {
  return (v >= sc.oX && v < sc.oX + hermtest::symLen(sc.n)) ||
         (v >= sc.oY && v < sc.oY + hermtest::skewLen(sc.n));
}

// Gradient by central differences of -ln det Z, Hessian by second central
// differences; every entry outside X and Y, and every entry below the
// diagonal, keeps its input value.
TEST_P(HermKernels, DerivativesMatchFiniteDifferencesOfLogDet) {
  const Scene sc = scene();
  const int m = 2 * sc.n;
  const Matrix W = hermtest::inverseSpd(hermtest::referenceEmbedding(sc, sc.point), m);
  const Derivatives d = runDerivatives(sc, W);
  const std::vector<int> vars = hermtest::hermPositions(sc);

  hermtest::expectFiniteDifferences(
      sc, vars, [&](int v) { return d.gradient[v] - d.gradientIn[v]; },
      [&](int v, int w) { return d.hessian[w * d.ldH + v] - d.hessianIn[w * d.ldH + v]; });
  for (int v = 0; v < sc.V; ++v) {
    if (!isHerm(sc, v)) {
      EXPECT_EQ(d.gradient[v], d.gradientIn[v]) << "gradient at " << v + 1;
    }
  }
  for (int j = 0; j < sc.V; ++j) {
    for (int i = 0; i < d.ldH; ++i) {
      const bool written = i <= j && i < sc.V && isHerm(sc, i) && isHerm(sc, j);
      if (!written) {
        EXPECT_EQ(d.hessian[j * d.ldH + i], d.hessianIn[j * d.ldH + i]) << i + 1 << "," << j + 1;
      }
    }
  }
}

// The same terms as the dense traces -trace(W Z_v) and trace(W Z_v W Z_w),
// which they equal up to rounding.
TEST_P(HermKernels, DerivativesMatchDenseTraces) {
  const Scene sc = scene();
  const int m = 2 * sc.n;
  const Matrix W = hermtest::inverseSpd(hermtest::referenceEmbedding(sc, sc.point), m);
  const Derivatives d = runDerivatives(sc, W);
  const std::vector<int> vars = hermtest::hermPositions(sc);
  std::vector<Matrix> WZ;
  for (int v : vars) WZ.push_back(hermtest::multiply(W, hermtest::embeddingDerivative(sc, v), m));

  const double tol = 1e-12 * m * m;
  for (std::size_t a = 0; a < vars.size(); ++a) {
    double trace = 0.0;
    for (int i = 0; i < m; ++i) trace += WZ[a][i * m + i];
    EXPECT_NEAR(d.gradient[vars[a]] - d.gradientIn[vars[a]], -trace, tol) << "gradient at " << vars[a] + 1;
    for (std::size_t b = a; b < vars.size(); ++b) {
      const int v = vars[a], w = vars[b];
      EXPECT_NEAR(d.hessian[w * d.ldH + v] - d.hessianIn[w * d.ldH + v],
                  hermtest::traceOfProduct(WZ[a], WZ[b], m), tol)
          << "hessian(" << v + 1 << "," << w + 1 << ")";
    }
  }
}

// The terms use only rows 1..n of W (the rest follows from the structure of
// an embedding's inverse), and a null Hessian leaves the gradient as it was.
TEST_P(HermKernels, DerivativesReadOnlyTheUpperRowsOfW) {
  const Scene sc = scene();
  const int m = 2 * sc.n;
  const Matrix W = hermtest::inverseSpd(hermtest::referenceEmbedding(sc, sc.point), m);
  Matrix Wtop = W;
  for (int j = 0; j < m; ++j)
    for (int i = sc.n; i < m; ++i) Wtop[j * m + i] = kNaN;
  const Derivatives full = runDerivatives(sc, W);
  const Derivatives top = runDerivatives(sc, Wtop);
  const Derivatives gradientOnly = runDerivatives(sc, W, false);
  EXPECT_EQ(top.gradient, full.gradient);
  EXPECT_EQ(top.hessian, full.hessian);
  EXPECT_EQ(gradientOnly.gradient, full.gradient);
  EXPECT_EQ(gradientOnly.hessian, gradientOnly.hessianIn);
}

std::vector<Case> cases() {
  std::vector<Case> c;
  for (int n = 1; n <= 6; ++n) {
    c.push_back({n, 1.0});
    c.push_back({n, -1.0});
  }
  return c;
}

INSTANTIATE_TEST_SUITE_P(Orders, HermKernels, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return (info.param.sign > 0 ? "upper_n" : "lower_n") + std::to_string(info.param.n);
                         });

// n = 1: Z = diag(r, r) with r the slack, W = diag(1/r, 1/r). The gradient
// entry of X(1,1) moves by 2/r (upper bound: up; lower bound: down), its
// Hessian entry grows by 2/r^2, and nothing else changes.
TEST(HermKernelsOrderOne, ClosedForms) {
  struct OneCase {
    double sign, bound, x, r;
  };
  const OneCase table[] = {
      {1.0, 3.0, 0.5, 2.5},   // r = U - X
      {-1.0, 0.5, 3.0, 2.5},  // r = X - L
      {1.0, -1.0, -1.25, 0.25},
      {-1.0, -2.0, -1.75, 0.25},
  };
  const int V = 6, oX = 2, oY = 4, ld = 3;
  for (const OneCase& c : table) {
    SCOPED_TRACE(testing::Message() << "sign " << c.sign << ", bound " << c.bound << ", x " << c.x);
    std::vector<double> point = {9, 9, c.x, 9, 9, 9};
    const std::vector<double> boundRe = {c.bound, 7, 7}, boundIm = {7, 7, 7};
    Matrix Z(4, kNaN);
    barrier::hermEmbedding({1, oX, oY, c.sign}, point.data(), {boundRe.data(), boundIm.data(), ld}, {Z.data(), 2});
    EXPECT_EQ(Z, (Matrix{c.r, 0.0, 0.0, c.r}));

    const Matrix W = {1 / c.r, 0.0, 0.0, 1 / c.r};
    std::vector<double> gradient(V, 1.0);
    Matrix hessian(V * V, 1.0);
    barrier::hermDerivatives({1, oX, oY, c.sign}, {W.data(), 2}, gradient.data(), {hessian.data(), V});
    for (int i = 0; i < V; ++i) {
      EXPECT_DOUBLE_EQ(gradient[i], i == oX ? 1.0 + c.sign * 2 / c.r : 1.0) << "gradient at " << i + 1;
      for (int j = 0; j < V; ++j) {
        EXPECT_DOUBLE_EQ(hessian[j * V + i], i == oX && j == oX ? 1.0 + 2 / (c.r * c.r) : 1.0)
            << "hessian(" << i + 1 << "," << j + 1 << ")";
      }
    }
  }
}

}  // namespace
