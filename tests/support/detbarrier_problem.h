// Random detbarrier problems for tests and benchmarks: the 23 inputs of a
// call, the blocks unpacked from a decision vector, and an independent dense
// evaluation of M(x), -log det M(x) and its derivatives by plain loops.
#ifndef TESTS_SUPPORT_DETBARRIER_PROBLEM_H
#define TESTS_SUPPORT_DETBARRIER_PROBLEM_H

#include <array>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "detbarrier/inputs.h"
#include "mexhost/host.h"

namespace detbarrier_test {

using mexhost::Array;

// Block sizes and term counts of a problem.
struct ProblemShape {
  int m = 0;                                  // order of M
  std::vector<int> symOrder;                  // per symmetric block
  std::vector<std::array<int, 3>> symTerms;   // plus, minus, cross terms
  std::vector<int> skewOrder;
  std::vector<int> skewTerms;
  std::vector<std::array<int, 2>> rectDims;   // rows, columns
  std::vector<int> rectTerms;
  std::vector<std::array<int, 2>> scalarTerms;  // plus, minus factor columns
};

struct Problem {
  ProblemShape shape;
  int symLen = 0, skewLen = 0, rectLen = 0, V = 0;
  int np = 0, nm = 0, nc = 0, nk = 0, ne = 0, nf = 0, nPlus = 0, nMinus = 0;
  Array layout, symTerms, symPlus, symMinus, symCrossLeft, symCrossRight;
  Array skewTerms, skewLeft, skewRight, rectTerms, rectLeft, rectRight;
  Array scalarTerms, scalarPlus, scalarMinus, scalarFactors, scalarFactorsT, constTerm;
  std::vector<double> x;  // a point where M(x) is positive definite

  // The 23 inputs of a call at the point `point` (V values).
  std::vector<Array> inputs(const std::vector<double>& point, double valueOnly, double crossTerms) const {
    using namespace barrier;
    auto segment = [&](int from, int n) {
      return Array::column(std::vector<double>(point.begin() + from, point.begin() + from + n));
    };
    std::vector<Array> in(kDetInputCount);
    in[kLayout] = layout;
    in[kSymTerms] = symTerms;
    in[kSymPlus] = symPlus;
    in[kSymMinus] = symMinus;
    in[kSymCrossLeft] = symCrossLeft;
    in[kSymCrossRight] = symCrossRight;
    in[kSymValues] = segment(0, symLen);
    in[kSkewTerms] = skewTerms;
    in[kSkewLeft] = skewLeft;
    in[kSkewRight] = skewRight;
    in[kSkewValues] = segment(symLen, skewLen);
    in[kRectTerms] = rectTerms;
    in[kRectLeft] = rectLeft;
    in[kRectRight] = rectRight;
    in[kRectValues] = segment(symLen + skewLen, rectLen);
    in[kScalarTerms] = scalarTerms;
    in[kScalarPlus] = scalarPlus;
    in[kScalarMinus] = scalarMinus;
    in[kScalarValues] = segment(symLen + skewLen + rectLen, V - symLen - skewLen - rectLen);
    in[kScalarFactors] = scalarFactors;
    in[kScalarFactorsT] = scalarFactorsT;
    in[kConstTerm] = constTerm;
    in[kMode] = Array::row({valueOnly, crossTerms});
    return in;
  }
  std::vector<Array> inputs(double valueOnly, double crossTerms) const { return inputs(x, valueOnly, crossTerms); }
};

// ---- dense linear algebra by plain loops ----

inline Array matmul(const Array& a, const Array& b) {
  Array c(a.rows, b.cols);
  for (size_t j = 0; j < b.cols; ++j)
    for (size_t k = 0; k < a.cols; ++k)
      for (size_t i = 0; i < a.rows; ++i) c(i, j) += a(i, k) * b(k, j);
  return c;
}

// Lower Cholesky factor of a symmetric positive definite matrix; throws when
// the matrix is not positive definite.
inline Array cholesky(const Array& a) {
  const size_t n = a.rows;
  Array l(n, n);
  for (size_t j = 0; j < n; ++j) {
    double d = a(j, j);
    for (size_t k = 0; k < j; ++k) d -= l(j, k) * l(j, k);
    if (!(d > 0)) throw std::runtime_error("matrix is not positive definite");
    l(j, j) = std::sqrt(d);
    for (size_t i = j + 1; i < n; ++i) {
      double s = a(i, j);
      for (size_t k = 0; k < j; ++k) s -= l(i, k) * l(j, k);
      l(i, j) = s / l(j, j);
    }
  }
  return l;
}

inline double negLogDet(const Array& a) {
  const Array l = cholesky(a);
  double s = 0;
  for (size_t i = 0; i < a.rows; ++i) s -= 2 * std::log(l(i, i));
  return s;
}

inline Array inverseSpd(const Array& a) {
  const size_t n = a.rows;
  const Array l = cholesky(a);
  Array inv(n, n);
  for (size_t c = 0; c < n; ++c) {
    std::vector<double> y(n, 0.0);
    for (size_t i = 0; i < n; ++i) {  // L y = e_c
      double s = i == c ? 1.0 : 0.0;
      for (size_t k = 0; k < i; ++k) s -= l(i, k) * y[k];
      y[i] = s / l(i, i);
    }
    for (size_t i = n; i-- > 0;) {  // L' z = y
      double s = y[i];
      for (size_t k = i + 1; k < n; ++k) s -= l(k, i) * inv(k, c);
      inv(i, c) = s / l(i, i);
    }
  }
  return inv;
}

// ---- unpacking and dense assembly ----

struct Blocks {
  std::vector<Array> sym, skew, rect;
  std::vector<double> scalar;
};

inline Blocks unpack(const Problem& p, const std::vector<double>& x) {
  Blocks b;
  size_t k = 0;
  for (int t : p.shape.symOrder) {
    Array X(t, t);
    for (int i = 0; i < t; ++i)
      for (int j = i; j < t; ++j) X(i, j) = X(j, i) = x[k++];
    b.sym.push_back(X);
  }
  for (int t : p.shape.skewOrder) {
    Array S(t, t);
    for (int i = 0; i < t; ++i)
      for (int j = i + 1; j < t; ++j) {
        S(i, j) = x[k];
        S(j, i) = -x[k++];
      }
    b.skew.push_back(S);
  }
  for (auto d : p.shape.rectDims) {
    Array Z(d[0], d[1]);
    for (int j = 0; j < d[1]; ++j)
      for (int i = 0; i < d[0]; ++i) Z(i, j) = x[k++];
    b.rect.push_back(Z);
  }
  for (size_t v = 0; v < p.shape.scalarTerms.size(); ++v) b.scalar.push_back(x[k++]);
  return b;
}

// M += s * F_s' X G_s, with F_s rows f0.. of F and G_s rows g0.. of G.
inline void addTriple(Array& M, const Array& F, int f0, const Array& X, const Array& G, int g0, double s) {
  const size_t m = M.rows;
  for (size_t i = 0; i < m; ++i)
    for (size_t j = 0; j < m; ++j) {
      double sum = 0;
      for (size_t a = 0; a < X.rows; ++a)
        for (size_t c = 0; c < X.cols; ++c) sum += F(f0 + a, i) * X(a, c) * G(g0 + c, j);
      M(i, j) += s * sum;
    }
}

// M(x) = M0 + L(x), with M0 the upper triangle of constTerm mirrored; without
// the constant term when withConstant is false.
inline Array denseM(const Problem& p, const std::vector<double>& x, bool withConstant = true) {
  const size_t m = size_t(p.shape.m);
  Array M(m, m);
  if (withConstant)
    for (size_t j = 0; j < m; ++j)
      for (size_t i = 0; i <= j; ++i) M(i, j) = M(j, i) = p.constTerm(i, j);
  const Blocks b = unpack(p, x);
  int pa = 0, pb = 0, pc = 0;
  for (size_t k = 0; k < b.sym.size(); ++k) {
    const int t = p.shape.symOrder[k];
    const auto& terms = p.shape.symTerms[k];
    for (int q = 0; q < terms[0]; ++q, pa += t) addTriple(M, p.symPlus, pa, b.sym[k], p.symPlus, pa, 1.0);
    for (int q = 0; q < terms[1]; ++q, pb += t) addTriple(M, p.symMinus, pb, b.sym[k], p.symMinus, pb, -1.0);
    for (int q = 0; q < terms[2]; ++q, pc += t) {
      addTriple(M, p.symCrossLeft, pc, b.sym[k], p.symCrossRight, pc, 1.0);
      addTriple(M, p.symCrossRight, pc, b.sym[k], p.symCrossLeft, pc, 1.0);
    }
  }
  int row = 0;
  for (size_t k = 0; k < b.skew.size(); ++k) {
    const int t = p.shape.skewOrder[k];
    for (int q = 0; q < p.shape.skewTerms[k]; ++q, row += t) {
      addTriple(M, p.skewRight, row, b.skew[k], p.skewLeft, row, 1.0);   // R'SL
      addTriple(M, p.skewLeft, row, b.skew[k], p.skewRight, row, -1.0);  // -L'SR
    }
  }
  int lr = 0, rr = 0;
  for (size_t k = 0; k < b.rect.size(); ++k) {
    const Array& Z = b.rect[k];
    Array Zt(Z.cols, Z.rows);
    for (size_t i = 0; i < Z.rows; ++i)
      for (size_t j = 0; j < Z.cols; ++j) Zt(j, i) = Z(i, j);
    for (int q = 0; q < p.shape.rectTerms[k]; ++q) {
      addTriple(M, p.rectLeft, lr, Z, p.rectRight, rr, 1.0);   // L'ZR
      addTriple(M, p.rectRight, rr, Zt, p.rectLeft, lr, 1.0);  // R'Z'L
      lr += int(Z.rows);
      rr += int(Z.cols);
    }
  }
  int ca = 0, cb = 0;
  for (size_t v = 0; v < b.scalar.size(); ++v) {
    const double y = b.scalar[v];
    for (int q = 0; q < p.shape.scalarTerms[v][0]; ++q, ++ca)
      for (size_t j = 0; j < m; ++j)
        for (size_t i = 0; i < m; ++i) M(i, j) += y * p.scalarPlus(i, ca) * p.scalarPlus(j, ca);
    for (int q = 0; q < p.shape.scalarTerms[v][1]; ++q, ++cb)
      for (size_t j = 0; j < m; ++j)
        for (size_t i = 0; i < m; ++i) M(i, j) -= y * p.scalarMinus(i, cb) * p.scalarMinus(j, cb);
  }
  return M;
}

// Gradient -trace(M^-1 D_i) and Hessian trace(M^-1 D_i M^-1 D_j) of
// -log det M(x), with D_i the exact difference L(e_i) of the linear part.
inline void denseDerivatives(const Problem& p, const std::vector<double>& x, std::vector<double>& gradient,
                             Array& hessian) {
  const size_t V = size_t(p.V), m = size_t(p.shape.m);
  const Array Minv = inverseSpd(denseM(p, x));
  std::vector<Array> P;
  for (size_t i = 0; i < V; ++i) {
    std::vector<double> e(V, 0.0);
    e[i] = 1.0;
    P.push_back(matmul(Minv, denseM(p, e, false)));
  }
  gradient.assign(V, 0.0);
  hessian = Array(V, V);
  for (size_t i = 0; i < V; ++i) {
    for (size_t a = 0; a < m; ++a) gradient[i] -= P[i](a, a);
    for (size_t j = 0; j < V; ++j) {
      double s = 0;
      for (size_t a = 0; a < m; ++a)
        for (size_t c = 0; c < m; ++c) s += P[i](a, c) * P[j](c, a);
      hessian(i, j) = s;
    }
  }
}

// ---- the generator ----

// A problem of the given shape with coefficient entries in [-1, 1] and values
// in [-valueScale, valueScale]. Each coefficient input gets `padRows` surplus
// rows of garbage at its bottom, which no path reads. constTerm is
// a positive definite upper triangle, shifted so that M(x) is positive
// definite at x, with garbage below its diagonal.
inline Problem makeProblem(const ProblemShape& shape, unsigned seed, double valueScale = 0.3, int padRows = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  Problem p;
  p.shape = shape;
  const int m = shape.m;
  const size_t nSym = shape.symOrder.size(), nSkew = shape.skewOrder.size(), nRect = shape.rectDims.size(),
               nScalar = shape.scalarTerms.size();

  std::vector<double> layout = {double(nSym), double(nSkew), double(nRect), double(nScalar)};
  for (int t : shape.symOrder) layout.push_back(t);
  for (int t : shape.skewOrder) layout.push_back(t);
  for (auto d : shape.rectDims) layout.push_back(d[0]);
  for (auto d : shape.rectDims) layout.push_back(d[1]);
  p.layout = Array::row(layout);

  p.symTerms = Array(nSym, 3);
  for (size_t b = 0; b < nSym; ++b) {
    const int t = shape.symOrder[b];
    for (int k = 0; k < 3; ++k) p.symTerms(b, k) = shape.symTerms[b][k];
    p.np += t * shape.symTerms[b][0];
    p.nm += t * shape.symTerms[b][1];
    p.nc += t * shape.symTerms[b][2];
    p.symLen += t * (t + 1) / 2;
  }
  p.skewTerms = Array(nSkew, 1);
  for (size_t b = 0; b < nSkew; ++b) {
    const int t = shape.skewOrder[b];
    p.skewTerms(b, 0) = shape.skewTerms[b];
    p.nk += t * shape.skewTerms[b];
    p.skewLen += t * (t - 1) / 2;
  }
  p.rectTerms = Array(nRect, 1);
  for (size_t b = 0; b < nRect; ++b) {
    p.rectTerms(b, 0) = shape.rectTerms[b];
    p.ne += shape.rectDims[b][0] * shape.rectTerms[b];
    p.nf += shape.rectDims[b][1] * shape.rectTerms[b];
    p.rectLen += shape.rectDims[b][0] * shape.rectDims[b][1];
  }
  p.scalarTerms = Array(nScalar, 2);
  for (size_t v = 0; v < nScalar; ++v) {
    p.scalarTerms(v, 0) = shape.scalarTerms[v][0];
    p.scalarTerms(v, 1) = shape.scalarTerms[v][1];
    p.nPlus += shape.scalarTerms[v][0];
    p.nMinus += shape.scalarTerms[v][1];
  }
  p.V = p.symLen + p.skewLen + p.rectLen + int(nScalar);

  auto coefficients = [&](int rows) {
    Array a(size_t(rows + (rows > 0 ? padRows : 0)), size_t(m));
    for (double& v : a.re) v = unit(rng);
    return a;
  };
  p.symPlus = coefficients(p.np);
  p.symMinus = coefficients(p.nm);
  p.symCrossLeft = coefficients(p.nc);
  p.symCrossRight = coefficients(p.nc);
  p.skewLeft = coefficients(p.nk);
  p.skewRight = coefficients(p.nk);
  p.rectLeft = coefficients(p.ne);
  p.rectRight = coefficients(p.nf);
  p.scalarPlus = Array(size_t(m), size_t(p.nPlus));
  p.scalarMinus = Array(size_t(m), size_t(p.nMinus));
  for (double& v : p.scalarPlus.re) v = unit(rng);
  for (double& v : p.scalarMinus.re) v = unit(rng);
  p.scalarFactors = Array(size_t(m), size_t(p.nPlus + p.nMinus));
  p.scalarFactorsT = Array(size_t(p.nPlus + p.nMinus), size_t(m));
  for (int j = 0; j < p.nPlus + p.nMinus; ++j)
    for (int i = 0; i < m; ++i) {
      const double v = j < p.nPlus ? p.scalarPlus(i, j) : p.scalarMinus(i, j - p.nPlus);
      p.scalarFactors(i, j) = v;
      p.scalarFactorsT(j, i) = v;
    }

  p.x.resize(size_t(p.V));
  for (double& v : p.x) v = valueScale * unit(rng);

  // Shift by the Frobenius norm of L(x), which bounds its spectral norm.
  p.constTerm = Array(size_t(m), size_t(m));
  const Array Lx = denseM(p, p.x, false);
  double frob = 0;
  for (double v : Lx.re) frob += v * v;
  const double shift = std::sqrt(frob) + 1.0;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) {
      if (i < j) p.constTerm(i, j) = 0.5 * unit(rng) / m;
      if (i == j) p.constTerm(i, j) = shift + 0.5 * unit(rng) / m;
      if (i > j) p.constTerm(i, j) = 100.0 + unit(rng);
    }
  return p;
}

// A shape mixing all four kinds with several blocks each, including a
// symmetric block of order 1, a skew block of order 1, a rectangular block
// with 0 rows, and blocks and scalars without terms.
inline ProblemShape mixedShape(int m = 6) {
  ProblemShape s;
  s.m = m;
  s.symOrder = {2, 1, 3, 2};
  s.symTerms = {{{1, 1, 1}}, {{2, 0, 1}}, {{0, 1, 2}}, {{0, 0, 0}}};
  s.skewOrder = {3, 1, 2};
  s.skewTerms = {2, 1, 1};
  s.rectDims = {{{2, 3}}, {{0, 2}}, {{1, 1}}, {{3, 1}}};
  s.rectTerms = {1, 2, 2, 0};
  s.scalarTerms = {{{1, 1}}, {{0, 0}}, {{2, 0}}, {{0, 1}}};
  return s;
}

}  // namespace detbarrier_test

#endif
