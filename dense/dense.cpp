#include "dense/dense.h"

#include <cstddef>

#include "parallel/simd.h"
#include "parallel/threads.h"

namespace barrier {

using Index = std::ptrdiff_t;

void copyRowSection(int32_t rows, int32_t m, const double* src, int32_t ldSrc, double* dst, int32_t ldDst) {
  for (Index c = 0; c < m; ++c) {
    const double* s = src + c * Index(ldSrc);
    double* d = dst + c * Index(ldDst);
    for (Index r = 0; r < rows; ++r) d[r] = s[r];
  }
}

namespace {

// Rows of A whose dot products with one column of B run side by side: each
// step over k reads kGramRows consecutive entries of a column of A.
constexpr Index kGramRows = 8;

// The entry (j, i) of the triangle loop, stored at (j, i) and (i, j).
inline void gramEntry(Index i, Index j, Index m, const double* A, Index lda, const double* B, Index ldb,
                      double* G, Index ldg) {
  const double* bi = B + i * ldb;
  double s = 0.0;
  for (Index k = 0; k < m; ++k) s += A[j + k * lda] * bi[k];
  G[j + i * ldg] = s;
  G[i + j * ldg] = s;
}

void gramTriangleBase(Index n, Index m, const double* A, Index lda, const double* B, Index ldb, double* G,
                      Index ldg, Index iBegin, Index iEnd) {
  for (Index i = iBegin; i < iEnd; ++i) {
    const double* bi = B + i * ldb;
    Index j = i;
    for (; j + kGramRows <= n; j += kGramRows) {
      // kGramRows separate sums, each over k in increasing order.
      double s[kGramRows] = {};
      for (Index k = 0; k < m; ++k) {
        const double b = bi[k];
        const double* a = A + j + k * lda;
        for (Index r = 0; r < kGramRows; ++r) s[r] += a[r] * b;
      }
      for (Index r = 0; r < kGramRows; ++r) {
        G[j + r + i * ldg] = s[r];
        G[i + (j + r) * ldg] = s[r];
      }
    }
    for (; j < n; ++j) gramEntry(i, j, m, A, lda, B, ldb, G, ldg);
  }
}

#if BARRIER_X86_SIMD
// Register tiles of 8 rows j x 4 columns i, each entry one sum over k in
// increasing order. A tile strictly below the diagonal is stored down the
// columns of the lower triangle and, transposed in registers, along the rows
// of the upper one; tiles across the diagonal, and the rows and columns left
// over at the end, entry by entry.
__attribute__((target("avx2,fma"))) void gramTriangleAvx2(Index n, Index m, const double* A, Index lda,
                                                           const double* B, Index ldb, double* G, Index ldg,
                                                           Index iBegin, Index iEnd) {
  alignas(32) double t[32];
  Index i0 = iBegin;
  for (; i0 + 4 <= iEnd; i0 += 4) {
    const double* b0 = B + i0 * ldb;
    const double* b1 = b0 + ldb;
    const double* b2 = b1 + ldb;
    const double* b3 = b2 + ldb;
    Index j0 = i0;
    for (; j0 + kGramRows <= n; j0 += kGramRows) {
      __m256d a00 = _mm256_setzero_pd(), a01 = _mm256_setzero_pd(), a10 = _mm256_setzero_pd(),
              a11 = _mm256_setzero_pd(), a20 = _mm256_setzero_pd(), a21 = _mm256_setzero_pd(),
              a30 = _mm256_setzero_pd(), a31 = _mm256_setzero_pd();
      const double* a = A + j0;
      for (Index k = 0; k < m; ++k, a += lda) {
        const __m256d x0 = _mm256_loadu_pd(a), x1 = _mm256_loadu_pd(a + 4);
        const __m256d c0 = _mm256_broadcast_sd(b0 + k), c1 = _mm256_broadcast_sd(b1 + k);
        a00 = _mm256_fmadd_pd(x0, c0, a00);
        a01 = _mm256_fmadd_pd(x1, c0, a01);
        a10 = _mm256_fmadd_pd(x0, c1, a10);
        a11 = _mm256_fmadd_pd(x1, c1, a11);
        const __m256d c2 = _mm256_broadcast_sd(b2 + k), c3 = _mm256_broadcast_sd(b3 + k);
        a20 = _mm256_fmadd_pd(x0, c2, a20);
        a21 = _mm256_fmadd_pd(x1, c2, a21);
        a30 = _mm256_fmadd_pd(x0, c3, a30);
        a31 = _mm256_fmadd_pd(x1, c3, a31);
      }
      if (j0 >= i0 + 4) {
        double* g = G + j0 + i0 * ldg;
        _mm256_storeu_pd(g, a00);
        _mm256_storeu_pd(g + 4, a01);
        _mm256_storeu_pd(g + ldg, a10);
        _mm256_storeu_pd(g + ldg + 4, a11);
        _mm256_storeu_pd(g + 2 * ldg, a20);
        _mm256_storeu_pd(g + 2 * ldg + 4, a21);
        _mm256_storeu_pd(g + 3 * ldg, a30);
        _mm256_storeu_pd(g + 3 * ldg + 4, a31);
        // Rows i0..i0+3 of columns j0..j0+7: the 4 x 4 transposes of the
        // two halves.
        double* u = G + i0 + j0 * ldg;
        for (int half = 0; half < 2; ++half, u += 4 * ldg) {
          const __m256d c0 = half == 0 ? a00 : a01, c1 = half == 0 ? a10 : a11;
          const __m256d c2 = half == 0 ? a20 : a21, c3 = half == 0 ? a30 : a31;
          const __m256d lo01 = _mm256_unpacklo_pd(c0, c1), hi01 = _mm256_unpackhi_pd(c0, c1);
          const __m256d lo23 = _mm256_unpacklo_pd(c2, c3), hi23 = _mm256_unpackhi_pd(c2, c3);
          _mm256_storeu_pd(u, _mm256_permute2f128_pd(lo01, lo23, 0x20));
          _mm256_storeu_pd(u + ldg, _mm256_permute2f128_pd(hi01, hi23, 0x20));
          _mm256_storeu_pd(u + 2 * ldg, _mm256_permute2f128_pd(lo01, lo23, 0x31));
          _mm256_storeu_pd(u + 3 * ldg, _mm256_permute2f128_pd(hi01, hi23, 0x31));
        }
        continue;
      }
      _mm256_store_pd(t, a00);
      _mm256_store_pd(t + 4, a01);
      _mm256_store_pd(t + 8, a10);
      _mm256_store_pd(t + 12, a11);
      _mm256_store_pd(t + 16, a20);
      _mm256_store_pd(t + 20, a21);
      _mm256_store_pd(t + 24, a30);
      _mm256_store_pd(t + 28, a31);
      for (Index c = 0; c < 4; ++c)
        for (Index r = 0; r < kGramRows; ++r) {
          const Index i = i0 + c, j = j0 + r;
          if (j < i) continue;
          G[j + i * ldg] = t[c * kGramRows + r];
          G[i + j * ldg] = t[c * kGramRows + r];
        }
    }
    for (Index i = i0; i < i0 + 4; ++i)
      for (Index j = j0 > i ? j0 : i; j < n; ++j) gramEntry(i, j, m, A, lda, B, ldb, G, ldg);
  }
  for (Index i = i0; i < iEnd; ++i)
    for (Index j = i; j < n; ++j) gramEntry(i, j, m, A, lda, B, ldb, G, ldg);
}

#endif

using GramKernel = void (*)(Index, Index, const double*, Index, const double*, Index, double*, Index, Index,
                            Index);

GramKernel pickGram() {
#if BARRIER_X86_SIMD
  if (cpuHasAvx2Fma()) return gramTriangleAvx2;
#endif
  return gramTriangleBase;
}

}  // namespace

void gramTriangleColumns(int32_t n, int32_t m, const double* A, int32_t ldA, const double* B, int32_t ldB,
                         double* G, int32_t ldG, int32_t iBegin, int32_t iEnd) {
  static const GramKernel chosen = pickGram();
  chosen(n, m, A, ldA, B, ldB, G, ldG, iBegin, iEnd);
}

int gramTriangleThreads(int32_t n, int32_t m, int threads) {
  return threadsFor(0.5 * double(n) * n * m, kGramWorkPerThread, threads);
}

int triangleCopyThreads(int32_t n, int threads) { return threadsFor(0.5 * double(n) * n, kMirrorWorkPerThread, threads); }

void gramTriangle(int32_t n, int32_t m, const double* A, int32_t ldA, const double* B, int32_t ldB, double* G,
                  int32_t ldG, int threads) {
  // Column i costs n - i dot products of length m.
  runSplit(gramTriangleThreads(n, m, threads), n, kGramColumnAlign, [n](int32_t i) { return double(n - i); },
           [&](int32_t begin, int32_t end) { gramTriangleColumns(n, m, A, ldA, B, ldB, G, ldG, begin, end); });
}

void copyUpperTriangleColumns(int32_t, const double* S, int32_t ldS, double* A, int32_t ldA, int32_t jBegin,
                              int32_t jEnd) {
  for (Index j = jBegin; j < jEnd; ++j) {
    for (Index i = 0; i <= j; ++i) A[i + j * Index(ldA)] = S[i + j * Index(ldS)];
  }
}

void copyUpperTriangle(int32_t n, const double* S, int32_t ldS, double* A, int32_t ldA, int threads) {
  runSplit(triangleCopyThreads(n, threads), n, 1, [](int32_t j) { return double(j) + 1.0; },
           [&](int32_t begin, int32_t end) { copyUpperTriangleColumns(n, S, ldS, A, ldA, begin, end); });
}

// The mirror works in square tiles of kMirrorTile columns: the source columns
// of one tile and the destination columns of its image stay within L1/L2
// while 4 x 4 sub-blocks are transposed in registers. Diagonal 4 x 4 blocks
// and the last n mod 4 columns are copied one entry at a time.
namespace {

constexpr Index kMirrorTile = kMirrorColumnAlign;

using MirrorBlocks = void (*)(Index n4, double* A, Index lda, Index jBegin, Index jEnd);

// Every 4 x 4 block strictly above the diagonal of the leading n4 x n4 part
// (n4 a multiple of 4) in source columns jBegin .. jEnd - 1 (multiples of
// kMirrorTile, or n4), entry by entry.
void mirrorBlocksBase(Index n4, double* A, Index lda, Index jBegin, Index jEnd) {
  if (jEnd > n4) jEnd = n4;
  for (Index jb = jBegin; jb < jEnd; jb += kMirrorTile) {
    const Index tileEnd = jb + kMirrorTile < jEnd ? jb + kMirrorTile : jEnd;
    for (Index ib = 0; ib <= jb; ib += kMirrorTile) {
      const Index iEnd = ib + kMirrorTile < tileEnd ? ib + kMirrorTile : tileEnd;
      for (Index j = jb; j < tileEnd; j += 4) {
        const Index iStop = iEnd < j ? iEnd : j;
        for (Index i = ib; i < iStop; i += 4)
          for (Index c = 0; c < 4; ++c)
            for (Index r = 0; r < 4; ++r) A[(j + c) + (i + r) * lda] = A[(i + r) + (j + c) * lda];
      }
    }
  }
}

#if BARRIER_X86_SIMD
__attribute__((target("avx"))) void mirrorBlocksAvx(Index n4, double* A, Index lda, Index jBegin, Index jEnd) {
  if (jEnd > n4) jEnd = n4;
  for (Index jb = jBegin; jb < jEnd; jb += kMirrorTile) {
    const Index tileEnd = jb + kMirrorTile < jEnd ? jb + kMirrorTile : jEnd;
    for (Index ib = 0; ib <= jb; ib += kMirrorTile) {
      const Index iEnd = ib + kMirrorTile < tileEnd ? ib + kMirrorTile : tileEnd;
      for (Index j = jb; j < tileEnd; j += 4) {
        const double* s0 = A + j * lda;
        const double* s1 = s0 + lda;
        const double* s2 = s1 + lda;
        const double* s3 = s2 + lda;
        const Index iStop = iEnd < j ? iEnd : j;
        for (Index i = ib; i < iStop; i += 4) {
          // Rows i..i+3 of columns j..j+3 become rows j..j+3 of columns i..i+3.
          const __m256d a0 = _mm256_loadu_pd(s0 + i), a1 = _mm256_loadu_pd(s1 + i);
          const __m256d a2 = _mm256_loadu_pd(s2 + i), a3 = _mm256_loadu_pd(s3 + i);
          const __m256d lo01 = _mm256_unpacklo_pd(a0, a1), hi01 = _mm256_unpackhi_pd(a0, a1);
          const __m256d lo23 = _mm256_unpacklo_pd(a2, a3), hi23 = _mm256_unpackhi_pd(a2, a3);
          double* d = A + j + i * lda;
          _mm256_storeu_pd(d, _mm256_permute2f128_pd(lo01, lo23, 0x20));
          _mm256_storeu_pd(d + lda, _mm256_permute2f128_pd(hi01, hi23, 0x20));
          _mm256_storeu_pd(d + 2 * lda, _mm256_permute2f128_pd(lo01, lo23, 0x31));
          _mm256_storeu_pd(d + 3 * lda, _mm256_permute2f128_pd(hi01, hi23, 0x31));
        }
      }
    }
  }
}

#endif

MirrorBlocks pickMirrorBlocks() {
#if BARRIER_X86_SIMD
  if (cpuHasAvx()) return mirrorBlocksAvx;
#endif
  return mirrorBlocksBase;
}

}  // namespace

void mirrorUpperTriangleColumns(int32_t n, double* A, int32_t ldA, int32_t jBegin, int32_t jEnd) {
  static const MirrorBlocks blocks = pickMirrorBlocks();
  const Index lda = ldA, nn = n, n4 = nn & ~Index(3);
  blocks(n4, A, lda, jBegin, jEnd);
  const Index dEnd = jEnd < n4 ? jEnd : n4;
  for (Index d = jBegin; d < dEnd; d += 4)
    for (Index i = d; i < d + 4; ++i)
      for (Index j = i + 1; j < d + 4; ++j) A[j + i * lda] = A[i + j * lda];
  for (Index j = jBegin > n4 ? jBegin : n4; j < jEnd; ++j)
    for (Index i = 0; i < j; ++i) A[j + i * lda] = A[i + j * lda];
}

void mirrorUpperTriangle(int32_t n, double* A, int32_t ldA, int threads) {
  // Source column j copies j entries.
  runSplit(triangleCopyThreads(n, threads), n, int32_t(kMirrorTile), [](int32_t j) { return double(j); },
           [&](int32_t begin, int32_t end) { mirrorUpperTriangleColumns(n, A, ldA, begin, end); });
}

}  // namespace barrier
