#include "detbarrier/schur.h"

#include <cstddef>

namespace barrier {

using Index = std::ptrdiff_t;

void copyRowSection(int32_t rows, int32_t m, const double* src, int32_t ldSrc, double* dst, int32_t ldDst) {
  for (Index c = 0; c < m; ++c) {
    const double* s = src + c * Index(ldSrc);
    double* d = dst + c * Index(ldDst);
    for (Index r = 0; r < rows; ++r) d[r] = s[r];
  }
}

// Rows of A whose dot products with one column of B run side by side: each
// step over k reads kGramRows consecutive entries of a column of A.
constexpr Index kGramRows = 8;

void gramTriangle(int32_t n, int32_t m, const double* A, int32_t ldA, const double* B, int32_t ldB, double* G,
                  int32_t ldG) {
  const Index lda = ldA, ldb = ldB, ldg = ldG, nn = n, mm = m;
  for (Index i = 0; i < nn; ++i) {
    const double* bi = B + i * ldb;
    Index j = i;
    for (; j + kGramRows <= nn; j += kGramRows) {
      // kGramRows separate sums, each over k in increasing order.
      double s[kGramRows] = {};
      for (Index k = 0; k < mm; ++k) {
        const double b = bi[k];
        const double* a = A + j + k * lda;
        for (Index r = 0; r < kGramRows; ++r) s[r] += a[r] * b;
      }
      for (Index r = 0; r < kGramRows; ++r) {
        G[j + r + i * ldg] = s[r];
        G[i + (j + r) * ldg] = s[r];
      }
    }
    for (; j < nn; ++j) {
      double s = 0.0;
      for (Index k = 0; k < mm; ++k) s += A[j + k * lda] * bi[k];
      G[j + i * ldg] = s;
      G[i + j * ldg] = s;
    }
  }
}

void copyUpperTriangle(int32_t n, const double* S, int32_t ldS, double* A, int32_t ldA) {
  for (Index j = 0; j < n; ++j) {
    for (Index i = 0; i <= j; ++i) A[i + j * Index(ldA)] = S[i + j * Index(ldS)];
  }
}

// Square tiles of this order: the strided reads of one tile stay within a
// few pages and cache lines while its mirror image is written down the
// columns of the lower triangle.
constexpr Index kMirrorTile = 16;

void mirrorUpperTriangle(int32_t n, double* A, int32_t ldA) {
  const Index lda = ldA, nn = n;
  for (Index jb = 0; jb < nn; jb += kMirrorTile) {
    const Index jEnd = jb + kMirrorTile < nn ? jb + kMirrorTile : nn;
    for (Index ib = 0; ib <= jb; ib += kMirrorTile) {
      const Index iEnd = ib + kMirrorTile < jEnd ? ib + kMirrorTile : jEnd;
      for (Index i = ib; i < iEnd; ++i) {
        double* dst = A + i * lda;  // column i, rows j > i
        for (Index j = jb > i ? jb : i + 1; j < jEnd; ++j) dst[j] = A[i + j * lda];
      }
    }
  }
}

}  // namespace barrier
