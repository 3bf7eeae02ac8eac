// Test scaffolding for the Hermitian bound barriers: a decision-vector layout
// with the X and Y blocks among blocks of every kind, random points with a
// positive definite slack, and independent references (dense embedding,
// Cholesky log-det, inverse, dense traces) written from the definitions.
#ifndef TESTS_HERMBOUND_HERM_REFERENCE_H
#define TESTS_HERMBOUND_HERM_REFERENCE_H

#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace hermtest {

using Matrix = std::vector<double>;  // column-major, square unless said otherwise

// X is symmetric block 2 of orders {2, n, 3}; Y is skew block 3 of orders
// {1, 3, n, 2} (the order-1 block has no entries); then one 2 x 3 rectangular
// block and two scalars.
struct Scene {
  int n = 0;
  int s = 2, q = 3;
  std::vector<double> layout;
  int oX = 0, oY = 0, V = 0;
  double sign = 1.0;  // +1: slack B - (X + iY); -1: slack (X + iY) - B
  int ld = 0;         // leading dimension of the bounds
  std::vector<double> point, boundRe, boundIm;  // bounds are ld x n
};

inline int symLen(int t) { return t * (t + 1) / 2; }
inline int skewLen(int t) { return t * (t - 1) / 2; }

// 0-based positions of X(k,l), k <= l, and Y(k,l), k < l (1-based k, l).
inline int posX(const Scene& sc, int k, int l) {
  return sc.oX + (k - 1) * sc.n - k * (k - 1) / 2 + l - 1;
}
inline int posY(const Scene& sc, int k, int l) {
  return sc.oY + (k - 1) * sc.n - k * (k + 1) / 2 + l - 1;
}

inline Scene makeLayout(int n, double sign, int ld) {
  Scene sc;
  sc.n = n;
  sc.sign = sign;
  sc.ld = ld;
  const int sym[3] = {2, n, 3}, skew[4] = {1, 3, n, 2};
  sc.layout = {3, 4, 1, 2, double(sym[0]), double(sym[1]), double(sym[2]),
               double(skew[0]), double(skew[1]), double(skew[2]), double(skew[3]), 2, 3};
  sc.oX = symLen(sym[0]);
  const int symTotal = symLen(sym[0]) + symLen(sym[1]) + symLen(sym[2]);
  sc.oY = symTotal + skewLen(skew[0]) + skewLen(skew[1]);
  const int skewTotal = skewLen(skew[0]) + skewLen(skew[1]) + skewLen(skew[2]) + skewLen(skew[3]);
  sc.V = symTotal + skewTotal + 6 + 2;
  return sc;
}

// Full n x n real and imaginary parts from packed or upper-triangle storage.
inline void fullHermitian(const Scene& sc, const std::vector<double>& point, Matrix& X, Matrix& Y) {
  const int n = sc.n;
  X.assign(n * n, 0.0);
  Y.assign(n * n, 0.0);
  for (int k = 1; k <= n; ++k) {
    for (int l = k; l <= n; ++l) {
      X[(l - 1) * n + k - 1] = X[(k - 1) * n + l - 1] = point[posX(sc, k, l)];
      if (k < l) {
        Y[(l - 1) * n + k - 1] = point[posY(sc, k, l)];
        Y[(k - 1) * n + l - 1] = -point[posY(sc, k, l)];
      }
    }
  }
}
inline void fullBound(const Scene& sc, Matrix& Re, Matrix& Im) {
  const int n = sc.n;
  Re.assign(n * n, 0.0);
  Im.assign(n * n, 0.0);
  for (int k = 1; k <= n; ++k) {
    for (int l = k; l <= n; ++l) {
      const double re = sc.boundRe[(l - 1) * sc.ld + k - 1];
      Re[(l - 1) * n + k - 1] = Re[(k - 1) * n + l - 1] = re;
      if (k < l) {
        const double im = sc.boundIm[(l - 1) * sc.ld + k - 1];
        Im[(l - 1) * n + k - 1] = im;
        Im[(k - 1) * n + l - 1] = -im;
      }
    }
  }
}

// The 2n x 2n matrix with block rows (R, S) and (-S, R).
inline Matrix blockEmbedding(int n, const Matrix& R, const Matrix& S) {
  const int m = 2 * n;
  Matrix Z(m * m, 0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      Z[j * m + i] = R[j * n + i];
      Z[(n + j) * m + n + i] = R[j * n + i];
      Z[(n + j) * m + i] = S[j * n + i];
      Z[j * m + n + i] = -S[j * n + i];
    }
  }
  return Z;
}

// Embedding of the slack at `point`, from the full matrices.
inline Matrix referenceEmbedding(const Scene& sc, const std::vector<double>& point) {
  Matrix X, Y, Re, Im;
  fullHermitian(sc, point, X, Y);
  fullBound(sc, Re, Im);
  const int n = sc.n;
  Matrix R(n * n), S(n * n);
  for (int i = 0; i < n * n; ++i) {
    R[i] = sc.sign * (Re[i] - X[i]);
    S[i] = sc.sign * (Im[i] - Y[i]);
  }
  return blockEmbedding(n, R, S);
}

// dZ/dv for decision-vector entry v: its entries are 0 and +-1.
inline Matrix embeddingDerivative(const Scene& sc, int v) {
  Scene unit = sc;
  unit.boundRe.assign(sc.boundRe.size(), 0.0);
  unit.boundIm.assign(sc.boundIm.size(), 0.0);
  std::vector<double> e(sc.V, 0.0);
  e[v] = 1.0;
  return referenceEmbedding(unit, e);
}

// Lower Cholesky factor in place; false unless positive definite.
inline bool cholesky(Matrix& A, int m) {
  for (int j = 0; j < m; ++j) {
    double d = A[j * m + j];
    for (int p = 0; p < j; ++p) d -= A[p * m + j] * A[p * m + j];
    if (!(d > 0.0)) return false;
    d = std::sqrt(d);
    A[j * m + j] = d;
    for (int i = j + 1; i < m; ++i) {
      double v = A[j * m + i];
      for (int p = 0; p < j; ++p) v -= A[p * m + i] * A[p * m + j];
      A[j * m + i] = v / d;
    }
  }
  return true;
}

// -ln det Z by Cholesky; NaN when Z is not positive definite.
inline double negLogDet(Matrix Z, int m) {
  if (!cholesky(Z, m)) return std::nan("");
  double s = 0.0;
  for (int j = 0; j < m; ++j) s -= 2.0 * std::log(Z[j * m + j]);
  return s;
}

// Inverse of a positive definite matrix, column by column through its
// Cholesky factor.
inline Matrix inverseSpd(Matrix Z, int m) {
  cholesky(Z, m);
  Matrix W(m * m, 0.0);
  std::vector<double> y(m);
  for (int c = 0; c < m; ++c) {
    for (int i = 0; i < m; ++i) {
      double v = (i == c) ? 1.0 : 0.0;
      for (int p = 0; p < i; ++p) v -= Z[p * m + i] * y[p];
      y[i] = v / Z[i * m + i];
    }
    for (int i = m - 1; i >= 0; --i) {
      double v = y[i];
      for (int p = i + 1; p < m; ++p) v -= Z[i * m + p] * W[c * m + p];
      W[c * m + i] = v / Z[i * m + i];
    }
  }
  return W;
}

inline Matrix multiply(const Matrix& A, const Matrix& B, int m) {
  Matrix C(m * m, 0.0);
  for (int j = 0; j < m; ++j)
    for (int p = 0; p < m; ++p)
      for (int i = 0; i < m; ++i) C[j * m + i] += A[p * m + i] * B[j * m + p];
  return C;
}

inline double traceOfProduct(const Matrix& A, const Matrix& B, int m) {
  double t = 0.0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) t += A[j * m + i] * B[i * m + j];
  return t;
}

// The decision-vector entries that belong to X or Y, in increasing order.
inline std::vector<int> hermPositions(const Scene& sc) {
  std::vector<int> p;
  for (int v = sc.oX; v < sc.oX + symLen(sc.n); ++v) p.push_back(v);
  for (int v = sc.oY; v < sc.oY + skewLen(sc.n); ++v) p.push_back(v);
  return p;
}

// Random point and bounds with slack P = A A^H / n + I (eigenvalues >= 1),
// so that the embedding at `point` is positive definite. Bound entries that
// are never read (below the diagonal, padding rows) get large values.
inline void fillPositiveScene(Scene& sc, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = sc.n;
  sc.point.resize(sc.V);
  for (double& x : sc.point) x = u(rng);
  std::vector<std::complex<double>> A(n * n), P(n * n);
  for (auto& a : A) a = {u(rng), u(rng)};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      std::complex<double> v = (i == j) ? 1.0 : 0.0;
      for (int p = 0; p < n; ++p) v += A[p * n + i] * std::conj(A[p * n + j]) / double(n);
      P[j * n + i] = v;
    }
  Matrix X, Y;
  fullHermitian(sc, sc.point, X, Y);
  sc.boundRe.assign(sc.ld * n, 1e6);
  sc.boundIm.assign(sc.ld * n, -1e6);
  for (int l = 0; l < n; ++l)
    for (int k = 0; k <= l; ++k) {
      // sign * (B - (X + iY)) = P
      sc.boundRe[l * sc.ld + k] = X[l * n + k] + sc.sign * P[l * n + k].real();
      if (k < l) sc.boundIm[l * sc.ld + k] = Y[l * n + k] + sc.sign * P[l * n + k].imag();
    }
}

// -ln det Z at the point x: the barrier whose derivatives the kernels add.
inline double barrierAt(const Scene& sc, const std::vector<double>& x) {
  return negLogDet(referenceEmbedding(sc, x), 2 * sc.n);
}

// Compares what was added to the gradient (dGradient(v)) and to the Hessian
// (dHessian(v, w), v <= w) at the positions vars with central differences of
// barrierAt around sc.point.
template <class Gradient, class Hessian>
void expectFiniteDifferences(const Scene& sc, const std::vector<int>& vars, Gradient dGradient,
                             Hessian dHessian) {
  const double hg = 1e-5, hh = 1e-4;
  for (int v : vars) {
    std::vector<double> xp = sc.point, xm = sc.point;
    xp[v] += hg;
    xm[v] -= hg;
    EXPECT_NEAR(dGradient(v), (barrierAt(sc, xp) - barrierAt(sc, xm)) / (2 * hg), 1e-6) << "gradient at " << v + 1;
  }
  for (std::size_t a = 0; a < vars.size(); ++a) {
    for (std::size_t b = a; b < vars.size(); ++b) {
      const int v = vars[a], w = vars[b];
      auto at = [&](double dv, double dw) {
        std::vector<double> x = sc.point;
        x[v] += dv;
        x[w] += dw;
        return barrierAt(sc, x);
      };
      const double fd = (at(hh, hh) - at(hh, -hh) - at(-hh, hh) + at(-hh, -hh)) / (4 * hh * hh);
      EXPECT_NEAR(dHessian(v, w), fd, 1e-4) << "hessian(" << v + 1 << "," << w + 1 << ")";
    }
  }
}

}  // namespace hermtest

#endif
