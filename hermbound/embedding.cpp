#include "hermbound/embedding.h"

#include <cstddef>

#include "dense/dense.h"
#include "parallel/threads.h"
#include "layout/layout.h"

namespace barrier {

namespace {

// 1-based access to a column-major matrix.
struct ColMajor {
  const double* a;
  std::ptrdiff_t ld;
  double operator()(int32_t i, int32_t j) const { return a[(j - 1) * ld + (i - 1)]; }
};

// trace(W Z_a W Z_b) for two entries a = (k,l), b = (m,e) of X. The traces
// are written out over rows k and l of W, using W(n+i, n+j) = W(i,j) and
// W(i, n+j) = -W(j, n+i), which hold for the inverse of an embedding.
inline double xxTerm(const ColMajor& w, int32_t n, int32_t k, int32_t l, int32_t m, int32_t e) {
  if (k == l && m == e) return 2.0 * (w(k, m) * w(k, m) + w(k, n + m) * w(k, n + m));
  const double t = w(k, e) * w(l, m) + w(k, n + e) * w(l, n + m) + w(k, m) * w(l, e) +
                   w(k, n + m) * w(l, n + e);
  return (k < l && m < e) ? 4.0 * t : 2.0 * t;
}

// trace(W Z_a W Z_b) for an entry a = (k,l) of X and b = (m,e) of Y.
inline double xyTerm(const ColMajor& w, int32_t n, int32_t k, int32_t l, int32_t m, int32_t e) {
  const double t = w(k, m) * w(l, n + e) + w(k, n + e) * w(l, m) - w(k, n + m) * w(l, e) -
                   w(k, e) * w(l, n + m);
  return k < l ? 4.0 * t : 2.0 * t;
}

// trace(W Z_a W Z_b) for two entries a = (k,l), b = (m,e) of Y.
inline double yyTerm(const ColMajor& w, int32_t n, int32_t k, int32_t l, int32_t m, int32_t e) {
  return 4.0 * (w(k, m) * w(l, e) + w(k, n + m) * w(l, n + e) - w(k, n + e) * w(l, n + m) -
                w(k, e) * w(l, m));
}

}  // namespace

void hermEmbedding(const HermVariable& v, const double* point, const HermBound& bound, MatrixRef Zref) {
  const int32_t n = v.n, oX = v.oX, oY = v.oY;
  const double sign = v.sign;
  const double *boundRe = bound.re, *boundIm = bound.im;
  double* const Z = Zref.data;
  const std::ptrdiff_t ldz = Zref.ld, ldb = bound.ld;
  auto z = [Z, ldz](int32_t i, int32_t j) -> double& { return Z[(j - 1) * ldz + (i - 1)]; };

  int32_t p = oX;
  for (int32_t k = 1; k <= n; ++k) {
    for (int32_t l = k; l <= n; ++l, ++p) {
      const double r = sign * (boundRe[(l - 1) * ldb + (k - 1)] - point[p]);
      z(k, l) = r;
      z(n + k, n + l) = r;
    }
  }
  for (int32_t k = 1; k <= n; ++k) z(k, n + k) = 0.0;
  p = oY;
  for (int32_t k = 1; k <= n; ++k) {
    for (int32_t l = k + 1; l <= n; ++l, ++p) {
      const double s = sign * (boundIm[(l - 1) * ldb + (k - 1)] - point[p]);
      z(k, n + l) = s;
      z(l, n + k) = -s;
    }
  }
  for (int32_t j = 2; j <= 2 * n; ++j) {
    for (int32_t i = 1; i < j; ++i) z(j, i) = z(i, j);
  }
}

void hermDerivatives(const HermVariable& v, ConstMatrixRef W, double* gradient, MatrixRef hessian) {
  const int32_t n = v.n, oX = v.oX, oY = v.oY;
  const double sign = v.sign;
  const ColMajor w{W.data, W.ld};
  int32_t p = oX;
  for (int32_t k = 1; k <= n; ++k) {
    for (int32_t l = k; l <= n; ++l, ++p) gradient[p] += sign * ((k == l ? 2.0 : 4.0) * w(k, l));
  }
  p = oY;
  for (int32_t k = 1; k < n; ++k) {
    for (int32_t l = k + 1; l <= n; ++l, ++p) gradient[p] += sign * (2.0 * (w(k, n + l) - w(l, n + k)));
  }
  if (hessian.data == nullptr) return;
  hermHessianColumns(v, W, hessian, 0, hermHessianColumnCount(n));
}

int32_t hermHessianColumnCount(int32_t n) { return symPackedLength(n) + skewPackedLength(n); }

void hermHessianColumns(const HermVariable& v, ConstMatrixRef W, MatrixRef H, int32_t qBegin, int32_t qEnd) {
  const int32_t n = v.n, oX = v.oX, oY = v.oY;
  double* const hessian = H.data;
  const ColMajor w{W.data, W.ld};
  const std::ptrdiff_t ldh = H.ld;
  // Column by column, so that the entries of each column, rows at or above
  // the diagonal, are written one after another. X comes before Y in the
  // decision vector, and packed positions follow the walk order. q counts the
  // columns in that order: those of X, then those of Y.
  int32_t q = 0;
  int32_t pb = oX;
  for (int32_t m = 1; m <= n; ++m) {
    for (int32_t e = m; e <= n; ++e, ++pb, ++q) {
      if (q < qBegin || q >= qEnd) continue;
      double* column = hessian + pb * ldh;
      int32_t pa = oX;
      for (int32_t k = 1; k <= m; ++k) {
        const int32_t lEnd = k < m ? n : e;
        for (int32_t l = k; l <= lEnd; ++l, ++pa) column[pa] += xxTerm(w, n, k, l, m, e);
      }
    }
  }
  pb = oY;
  for (int32_t m = 1; m < n; ++m) {
    for (int32_t e = m + 1; e <= n; ++e, ++pb, ++q) {
      if (q < qBegin || q >= qEnd) continue;
      double* column = hessian + pb * ldh;
      int32_t pa = oX;
      for (int32_t k = 1; k <= n; ++k) {
        for (int32_t l = k; l <= n; ++l, ++pa) column[pa] += xyTerm(w, n, k, l, m, e);
      }
      pa = oY;
      for (int32_t k = 1; k <= m; ++k) {
        const int32_t lEnd = k < m ? n : e;
        for (int32_t l = k + 1; l <= lEnd; ++l, ++pa) column[pa] += yyTerm(w, n, k, l, m, e);
      }
    }
  }
}

int hermBoundHessianThreads(int32_t f, int32_t n, int threads) {
  // Every column is copied and mirrored; a column of X or Y adds terms to
  // its rows of X and Y.
  const double nXY = double(symPackedLength(n)) + skewPackedLength(n);
  const double terms = 0.5 * nXY * (nXY + 1.0);
  const int forCopies = threadsFor(double(f) * f, kMirrorWorkPerThread, threads);
  const int forTerms = threadsFor(terms, kHermEntriesPerThread, threads);
  return forTerms > forCopies ? forTerms : forCopies;
}

void hermBoundHessian(const HermVariable& v, ConstMatrixRef Wref, ConstMatrixRef Sref, MatrixRef Href, int32_t f,
                      int threads) {
  const int32_t n = v.n, oX = v.oX, oY = v.oY;
  const double* const W = Wref.data;
  const double* const S = Sref.data;
  double* const H = Href.data;
  const int32_t ldS = Sref.ld, ldH = Href.ld;
  const int32_t nX = W != nullptr ? symPackedLength(n) : 0, nY = W != nullptr ? skewPackedLength(n) : 0;
  // The terms of the Hessian columns at positions begin .. end - 1: those of
  // X (walk order q = position - oX), then those of Y (q = nX + position - oY).
  const auto addTerms = [&](int32_t begin, int32_t end) {
    int32_t lo = begin > oX ? begin : oX, hi = end < oX + nX ? end : oX + nX;
    if (lo < hi) hermHessianColumns(v, Wref, Href, lo - oX, hi - oX);
    lo = begin > oY ? begin : oY;
    hi = end < oY + nY ? end : oY + nY;
    if (lo < hi) hermHessianColumns(v, Wref, Href, nX + lo - oY, nX + hi - oY);
  };
  // Columns begin .. end - 1 (begin a multiple of kMirrorColumnAlign, end
  // too or f), a tile of kMirrorColumnAlign columns at a time: the upper part
  // of S's columns is copied, the terms added, and the tile copied to rows j
  // of the lower triangle while it is still in cache. The terms touch no
  // entry below a column's diagonal, and each lower entry is written by the
  // tile holding its row, so tiles on different threads never touch the
  // same entry.
  const auto fillTiles = [&](int32_t begin, int32_t end) {
    // The first entry of each column first: the pages of fresh output memory
    // are then faulted in by the thread that fills most of them.
    for (std::ptrdiff_t j = begin; j < end; ++j) H[j * ldH] = S[j * ldS];
    for (int32_t b = begin; b < end; b += kMirrorColumnAlign) {
      const int32_t e = end - b > kMirrorColumnAlign ? b + kMirrorColumnAlign : end;
      copyUpperTriangleColumns(f, S, ldS, H, ldH, b, e);
      if (W != nullptr) addTerms(b, e);
      mirrorUpperTriangleColumns(f, H, ldH, b, e);
    }
  };
  // Column j copies j + 1 entries and mirrors j; a column of X or Y adds
  // terms to q + 1 entries, each a few products of W.
  const auto cost = [&](int32_t j) {
    double c = 2.0 * j + 1.0;
    if (j >= oX && j < oX + nX) c += 4.0 * (j - oX + 1);
    if (j >= oY && j < oY + nY) c += 4.0 * (nX + j - oY + 1);
    return c;
  };
  runSplit(hermBoundHessianThreads(f, W != nullptr ? n : 0, threads), f, kMirrorColumnAlign, cost, fillTiles);
}

}  // namespace barrier
