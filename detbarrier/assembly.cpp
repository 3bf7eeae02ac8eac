#include "detbarrier/assembly.h"

#include <cstddef>

#include "parallel/simd.h"
#include "layout/layout.h"

namespace barrier {

namespace {

using Index = std::ptrdiff_t;

// Entry (i, k), 0-based, of the skew block packed row by row from s.
inline double skewEntry(const double* s, Index t, Index i, Index k) {
  if (i < k) return s[i * t - i * (i + 1) / 2 + (k - i - 1)];
  if (i > k) return -s[k * t - k * (k + 1) / 2 + (i - k - 1)];
  return 0.0;
}

// M(i,j) += T(i,j) + T(j,i) for i <= j, with T = L'W: L is t x m (leading
// dimension ldL), W is t x m (leading dimension t). Adds -(T + T') instead when
// subtract is set.
void addSymmetrisedProductBase(Index t, Index m, const double* L, Index ldL, const double* W, double* M,
                               Index ldM, bool subtract) {
  for (Index j = 0; j < m; ++j) {
    const double* lj = L + j * ldL;
    const double* wj = W + j * t;
    for (Index i = 0; i <= j; ++i) {
      const double* li = L + i * ldL;
      const double* wi = W + i * t;
      double tij = 0.0, tji = 0.0;
      for (Index k = 0; k < t; ++k) {
        tij += li[k] * wj[k];
        tji += lj[k] * wi[k];
      }
      if (subtract) {
        M[i + j * ldM] -= tij + tji;
      } else {
        M[i + j * ldM] += tij + tji;
      }
    }
  }
}

// W = X F_s (t x m, leading dimension t) for the packed symmetric block x.
// The packed rows are walked in order: row i adds its entries right of the
// diagonal into the later entries of W(:, j) and completes W(i, j), so each
// W(i, j) is still the sum over k = 1..t in increasing order.
void symTimesRowsBase(Index t, Index m, const double* x, const double* F, Index ldF, double* W) {
  for (Index j = 0; j < m; ++j) {
    const double* fj = F + j * ldF;
    double* wj = W + j * t;
    for (Index i = 0; i < t; ++i) wj[i] = 0.0;
    const double* row = x;  // packed row i: X(i, i..t-1)
    for (Index i = 0; i < t; row += t - i, ++i) {
      const double fi = fj[i];
      for (Index k = i + 1; k < t; ++k) wj[k] += row[k - i] * fi;
      double s = wj[i] + row[0] * fi;
      for (Index k = i + 1; k < t; ++k) s += row[k - i] * fj[k];
      wj[i] = s;
    }
  }
}

// M(i,j) += (L'W)(i,j) for i <= j (L t x m with leading dimension ldL, W
// t x m with leading dimension t), or -= when subtract is set.
void congruenceBase(Index t, Index m, const double* L, Index ldL, const double* W, double* M, Index ldM,
                    bool subtract) {
  for (Index j = 0; j < m; ++j) {
    const double* wj = W + j * t;
    for (Index i = 0; i <= j; ++i) {
      const double* li = L + i * ldL;
      double s = 0.0;
      for (Index k = 0; k < t; ++k) s += li[k] * wj[k];
      if (subtract) {
        M[i + j * ldM] -= s;
      } else {
        M[i + j * ldM] += s;
      }
    }
  }
}

#if BARRIER_X86_SIMD
// ---- AVX2 versions: the sums over k run four terms wide (blocks of order
// below 4 keep the plain loops) ----

// The four lanes of a, b, c and d summed: (sum a, sum b, sum c, sum d).
__attribute__((target("avx2,fma"), always_inline)) inline __m256d laneSums(__m256d a, __m256d b, __m256d c,
                                                                            __m256d d) {
  const __m256d ab = _mm256_hadd_pd(a, b), cd = _mm256_hadd_pd(c, d);
  return _mm256_add_pd(_mm256_permute2f128_pd(ab, cd, 0x20), _mm256_permute2f128_pd(ab, cd, 0x31));
}

__attribute__((target("avx2,fma"), always_inline)) inline double laneSum(__m256d a) {
  const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(a), _mm256_extractf128_pd(a, 1));
  return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
}

// M(i, j) += or -= the sums for rows i0..i0+3 of column j: with kPair, of
// L(:, i)'W(:, j) + L(:, j)'W(:, i), else of L(:, i)'W(:, j).
template <bool kPair>
__attribute__((target("avx2,fma"), always_inline)) inline __m256d fourSums(Index t, const double* L, Index ldL,
                                                                            const double* W, Index i0, Index j) {
  const double* l0 = L + i0 * ldL;
  const double* w0 = W + i0 * t;
  const double* lj = L + j * ldL;
  const double* wj = W + j * t;
  __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd(), s2 = _mm256_setzero_pd(),
          s3 = _mm256_setzero_pd();
  Index k = 0;
  for (; k + 4 <= t; k += 4) {
    const __m256d b = _mm256_loadu_pd(wj + k);
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(l0 + k), b, s0);
    s1 = _mm256_fmadd_pd(_mm256_loadu_pd(l0 + ldL + k), b, s1);
    s2 = _mm256_fmadd_pd(_mm256_loadu_pd(l0 + 2 * ldL + k), b, s2);
    s3 = _mm256_fmadd_pd(_mm256_loadu_pd(l0 + 3 * ldL + k), b, s3);
    if (kPair) {
      const __m256d a = _mm256_loadu_pd(lj + k);
      s0 = _mm256_fmadd_pd(a, _mm256_loadu_pd(w0 + k), s0);
      s1 = _mm256_fmadd_pd(a, _mm256_loadu_pd(w0 + t + k), s1);
      s2 = _mm256_fmadd_pd(a, _mm256_loadu_pd(w0 + 2 * t + k), s2);
      s3 = _mm256_fmadd_pd(a, _mm256_loadu_pd(w0 + 3 * t + k), s3);
    }
  }
  alignas(32) double rest[4] = {0.0, 0.0, 0.0, 0.0};
  for (; k < t; ++k)
    for (Index r = 0; r < 4; ++r) {
      rest[r] += l0[r * ldL + k] * wj[k];
      if (kPair) rest[r] += lj[k] * w0[r * t + k];
    }
  return _mm256_add_pd(laneSums(s0, s1, s2, s3), _mm256_load_pd(rest));
}

template <bool kPair>
__attribute__((target("avx2,fma"))) void productsAvx2(Index t, Index m, const double* L, Index ldL,
                                                       const double* W, double* M, Index ldM, bool subtract) {
  for (Index j = 0; j < m; ++j) {
    double* mj = M + j * ldM;
    Index i = 0;
    for (; i + 4 <= j + 1; i += 4) {
      const __m256d s = fourSums<kPair>(t, L, ldL, W, i, j);
      const __m256d old = _mm256_loadu_pd(mj + i);
      _mm256_storeu_pd(mj + i, subtract ? _mm256_sub_pd(old, s) : _mm256_add_pd(old, s));
    }
    const double* lj = L + j * ldL;
    const double* wj = W + j * t;
    for (; i <= j; ++i) {
      const double* li = L + i * ldL;
      const double* wi = W + i * t;
      __m256d acc = _mm256_setzero_pd();
      Index k = 0;
      for (; k + 4 <= t; k += 4) {
        acc = _mm256_fmadd_pd(_mm256_loadu_pd(li + k), _mm256_loadu_pd(wj + k), acc);
        if (kPair) acc = _mm256_fmadd_pd(_mm256_loadu_pd(lj + k), _mm256_loadu_pd(wi + k), acc);
      }
      double s = laneSum(acc);
      for (; k < t; ++k) {
        s += li[k] * wj[k];
        if (kPair) s += lj[k] * wi[k];
      }
      mj[i] = subtract ? mj[i] - s : mj[i] + s;
    }
  }
}

// Blocks of order up to this take symTimesRowsAvx2, whose panel of 8 rows
// of X (8 * kPanelOrder doubles, 32 KiB) is on the stack.
constexpr Index kPanelOrder = 512;

// W = X F_s as symTimesRowsBase, for 4 <= t <= kPanelOrder. X is unpacked 8
// rows at a time into a panel P(r, k) = X(i0 + r, k) (rows past t zero), and
// W(i0 .. i0 + 7, :) is formed in register tiles of 8 rows x 4 columns,
// W(:, j) = sum over k = 0 .. t - 1 of X(:, k) F(k, j), k in increasing order.
__attribute__((target("avx2,fma"))) void symTimesRowsAvx2(Index t, Index m, const double* x, const double* F,
                                                           Index ldF, double* W) {
  if (m == 0) return;  // nothing of x is read
  alignas(32) double P[8 * kPanelOrder];
  alignas(32) double tail[8];
  // Packed row i (X(i, i..t-1)) starts at x + rowStart(i).
  const auto rowStart = [t](Index i) { return i * t - i * (i - 1) / 2; };
  for (Index i0 = 0; i0 < t; i0 += 8) {
    const Index rows = t - i0 < 8 ? t - i0 : 8;
    for (Index r = 0; r < 8; ++r) {
      const Index i = i0 + r;
      if (r >= rows) {
        for (Index k = 0; k < t; ++k) P[8 * k + r] = 0.0;
        continue;
      }
      // X(i, k) = X(k, i): for k < i from packed row k, else from row i.
      for (Index k = 0; k < i; ++k) P[8 * k + r] = x[rowStart(k) + (i - k)];
      const double* row = x + rowStart(i);
      for (Index k = i; k < t; ++k) P[8 * k + r] = row[k - i];
    }
    for (Index j0 = 0; j0 < m; j0 += 4) {
      const Index cols = m - j0 < 4 ? m - j0 : 4;
      const double* f[4];
      for (Index c = 0; c < 4; ++c) f[c] = F + (j0 + (c < cols ? c : 0)) * ldF;
      __m256d a00 = _mm256_setzero_pd(), a01 = _mm256_setzero_pd(), a10 = _mm256_setzero_pd(),
              a11 = _mm256_setzero_pd(), a20 = _mm256_setzero_pd(), a21 = _mm256_setzero_pd(),
              a30 = _mm256_setzero_pd(), a31 = _mm256_setzero_pd();
      const double* pk = P;
      for (Index k = 0; k < t; ++k, pk += 8) {
        const __m256d x0 = _mm256_load_pd(pk), x1 = _mm256_load_pd(pk + 4);
        const __m256d c0 = _mm256_broadcast_sd(f[0] + k), c1 = _mm256_broadcast_sd(f[1] + k);
        a00 = _mm256_fmadd_pd(x0, c0, a00);
        a01 = _mm256_fmadd_pd(x1, c0, a01);
        a10 = _mm256_fmadd_pd(x0, c1, a10);
        a11 = _mm256_fmadd_pd(x1, c1, a11);
        const __m256d c2 = _mm256_broadcast_sd(f[2] + k), c3 = _mm256_broadcast_sd(f[3] + k);
        a20 = _mm256_fmadd_pd(x0, c2, a20);
        a21 = _mm256_fmadd_pd(x1, c2, a21);
        a30 = _mm256_fmadd_pd(x0, c3, a30);
        a31 = _mm256_fmadd_pd(x1, c3, a31);
      }
      const __m256d acc[8] = {a00, a01, a10, a11, a20, a21, a30, a31};
      for (Index c = 0; c < cols; ++c) {
        double* w = W + (j0 + c) * t + i0;
        if (rows == 8) {
          _mm256_storeu_pd(w, acc[2 * c]);
          _mm256_storeu_pd(w + 4, acc[2 * c + 1]);
        } else {
          _mm256_store_pd(tail, acc[2 * c]);
          _mm256_store_pd(tail + 4, acc[2 * c + 1]);
          for (Index r = 0; r < rows; ++r) w[r] = tail[r];
        }
      }
    }
  }
}

#endif

// Each kernel is picked once from the processor's features, as the other
// kernels are: the AVX2 versions take over from order 4 on (symTimesRows up to
// kPanelOrder) and hand smaller blocks to the plain loops.
using Products = void (*)(Index, Index, const double*, Index, const double*, double*, Index, bool);
using RowProducts = void (*)(Index, Index, const double*, const double*, Index, double*);

#if BARRIER_X86_SIMD
void addSymmetrisedProductAvx2(Index t, Index m, const double* L, Index ldL, const double* W, double* M, Index ldM,
                               bool subtract) {
  if (t >= 4) {
    productsAvx2<true>(t, m, L, ldL, W, M, ldM, subtract);
  } else {
    addSymmetrisedProductBase(t, m, L, ldL, W, M, ldM, subtract);
  }
}

void congruenceAvx2(Index t, Index m, const double* L, Index ldL, const double* W, double* M, Index ldM,
                    bool subtract) {
  if (t >= 4) {
    productsAvx2<false>(t, m, L, ldL, W, M, ldM, subtract);
  } else {
    congruenceBase(t, m, L, ldL, W, M, ldM, subtract);
  }
}

void symTimesRowsPicked(Index t, Index m, const double* x, const double* F, Index ldF, double* W) {
  if (t >= 4 && t <= kPanelOrder) {
    symTimesRowsAvx2(t, m, x, F, ldF, W);
  } else {
    symTimesRowsBase(t, m, x, F, ldF, W);
  }
}
#endif

Products pickSymmetrised() {
#if BARRIER_X86_SIMD
  if (cpuHasAvx2Fma()) return addSymmetrisedProductAvx2;
#endif
  return addSymmetrisedProductBase;
}

Products pickCongruence() {
#if BARRIER_X86_SIMD
  if (cpuHasAvx2Fma()) return congruenceAvx2;
#endif
  return congruenceBase;
}

RowProducts pickSymTimesRows() {
#if BARRIER_X86_SIMD
  if (cpuHasAvx2Fma()) return symTimesRowsPicked;
#endif
  return symTimesRowsBase;
}

void addSymmetrisedProduct(Index t, Index m, const double* L, Index ldL, const double* W, double* M, Index ldM,
                           bool subtract) {
  static const Products chosen = pickSymmetrised();
  chosen(t, m, L, ldL, W, M, ldM, subtract);
}

void congruence(Index t, Index m, const double* L, Index ldL, const double* W, double* M, Index ldM,
                bool subtract) {
  static const Products chosen = pickCongruence();
  chosen(t, m, L, ldL, W, M, ldM, subtract);
}

void symTimesRows(Index t, Index m, const double* x, const double* F, Index ldF, double* W) {
  static const RowProducts chosen = pickSymTimesRows();
  chosen(t, m, x, F, ldF, W);
}

}  // namespace

void addPackedCongruence(const PackedTerm& term, double* M, int32_t ldM, int32_t m, double* scratch) {
  if (m == 0 || term.order == 0) return;
  const Index tt = term.order, mm = m, ldm = ldM, ldf = term.ld;
  const double* Fs = term.rows + (Index(term.firstRow) - 1);
  const double* x = term.values + (term.firstEntry - 1);
  symTimesRows(tt, mm, x, Fs, ldf, scratch);

  congruence(tt, mm, Fs, ldf, scratch, M, ldm, term.sign != 1);
}

void assembleSym(const BlockLayout& layout, const TermCounts& counts, const SymCoefficients& in, double* M,
                 int32_t m, double* scratch) {
  if (m == 0) return;
  const int32_t nSym = layout.nSym;
  const int32_t* symOrder = layout.symOrder;
  const int32_t *symPlusCount = counts.symPlusCount, *symMinusCount = counts.symMinusCount,
                *symCrossCount = counts.symCrossCount;
  const double *symPlus = in.plus, *symMinus = in.minus, *symCrossLeft = in.crossLeft,
               *symCrossRight = in.crossRight, *symValues = in.values;
  const int32_t ldPlus = in.ldPlus, ldMinus = in.ldMinus, ldCrossLeft = in.ldCrossLeft,
                ldCrossRight = in.ldCrossRight;
  // A block of order 0 reads no rows and adds nothing, however many terms it
  // claims, so its terms are not walked.
  Index plusRow = 1, minusRow = 1, crossRow = 1;
  Index segment = 1;
  for (int32_t b = 0; b < nSym; ++b) {
    const int32_t t = symOrder[b];
    if (t == 0) continue;
    for (int32_t p = 0; p < symPlusCount[b]; ++p, plusRow += t) {
      const PackedTerm term{symPlus, ldPlus, static_cast<int32_t>(plusRow), symValues, t,
                            static_cast<int32_t>(segment), 1};
      addPackedCongruence(term, M, m, m, scratch);
    }
    for (int32_t p = 0; p < symMinusCount[b]; ++p, minusRow += t) {
      const PackedTerm term{symMinus, ldMinus, static_cast<int32_t>(minusRow), symValues, t,
                            static_cast<int32_t>(segment), 0};
      addPackedCongruence(term, M, m, m, scratch);
    }
    for (int32_t p = 0; p < symCrossCount[b]; ++p, crossRow += t) {
      const double* C = symCrossLeft + (crossRow - 1);
      const double* D = symCrossRight + (crossRow - 1);
      symTimesRows(t, m, symValues + (segment - 1), D, ldCrossRight, scratch);
      addSymmetrisedProduct(t, m, C, ldCrossLeft, scratch, M, m, false);
    }
    segment += symPackedLength(t);
  }
}

void assembleSkew(const BlockLayout& layout, const TermCounts& counts, const SkewCoefficients& in, double* M,
                  int32_t m, double* scratch) {
  if (m == 0) return;
  const int32_t nSkew = layout.nSkew;
  const int32_t *skewOrder = layout.skewOrder, *skewTermCount = counts.skewTermCount;
  const double *skewLeft = in.left, *skewRight = in.right, *skewValues = in.values;
  const Index ldLeft = in.ldLeft, ldRight = in.ldRight;
  const Index mm = m;
  Index row = 1;
  Index segment = 0;
  for (int32_t b = 0; b < nSkew; ++b) {
    const Index t = skewOrder[b];
    // Order 0 or 1: S is empty or zero; the terms only move the row counter.
    if (t < 2) {
      row += t * skewTermCount[b];
      continue;
    }
    const double* s = skewValues + segment;
    for (int32_t p = 0; p < skewTermCount[b]; ++p, row += t) {
      const double* L = skewLeft + (row - 1);
      const double* R = skewRight + (row - 1);
      // W = S R, then M -= L'W + W'L.
      for (Index j = 0; j < mm; ++j) {
        const double* rj = R + j * ldRight;
        double* wj = scratch + j * t;
        for (Index i = 0; i < t; ++i) {
          double sum = 0.0;
          for (Index k = 0; k < t; ++k) sum += skewEntry(s, t, i, k) * rj[k];
          wj[i] = sum;
        }
      }
      addSymmetrisedProduct(t, mm, L, ldLeft, scratch, M, mm, true);
    }
    segment += t * (t - 1) / 2;
  }
}

void assembleRect(const BlockLayout& layout, const TermCounts& counts, const RectCoefficients& in, double* M,
                  int32_t m, double* scratch) {
  if (m == 0) return;
  const int32_t nRect = layout.nRect;
  const int32_t *rectDims = layout.rectDims, *rectTermCount = counts.rectTermCount;
  const double *rectLeft = in.left, *rectRight = in.right, *rectValues = in.values;
  const Index ldLeft = in.ldLeft, ldRight = in.ldRight;
  const Index mm = m;
  Index leftRow = 1, rightRow = 1;
  Index segment = 0;
  for (int32_t b = 0; b < nRect; ++b) {
    const Index r = rectDims[b], c = rectDims[nRect + b];
    // An empty block adds nothing; its terms only move the row counters.
    if (r == 0 || c == 0) {
      leftRow += r * rectTermCount[b];
      rightRow += c * rectTermCount[b];
      continue;
    }
    const double* Z = rectValues + segment;
    for (int32_t p = 0; p < rectTermCount[b]; ++p) {
      const double* L = rectLeft + (leftRow - 1);
      const double* R = rectRight + (rightRow - 1);
      // W = Z R, accumulated column by column of Z.
      for (Index j = 0; j < mm; ++j) {
        const double* rj = R + j * ldRight;
        double* wj = scratch + j * r;
        for (Index i = 0; i < r; ++i) wj[i] = 0.0;
        for (Index k = 0; k < c; ++k) {
          const double* zk = Z + k * r;
          const double rkj = rj[k];
          for (Index i = 0; i < r; ++i) wj[i] += zk[i] * rkj;
        }
      }
      addSymmetrisedProduct(r, mm, L, ldLeft, scratch, M, mm, false);
      leftRow += r;
      rightRow += c;
    }
    segment += r * c;
  }
}

void assembleScalar(const BlockLayout& layout, const TermCounts& counts, const ScalarCoefficients& in, double* M,
                    int32_t m) {
  if (m == 0) return;
  const int32_t nScalar = layout.nScalar;
  const int32_t *scalarPlusCount = counts.scalarPlusCount, *scalarMinusCount = counts.scalarMinusCount;
  const double *scalarPlus = in.plus, *scalarMinus = in.minus, *scalarValues = in.values;
  const Index ldPlus = in.ldPlus, ldMinus = in.ldMinus;
  const Index mm = m;
  Index plusColumn = 0, minusColumn = 0;
  for (int32_t v = 0; v < nScalar; ++v) {
    const double y = scalarValues[v];
    const Index nPlus = scalarPlusCount[v], nMinus = scalarMinusCount[v];
    const double* A = scalarPlus + plusColumn * ldPlus;
    const double* B = scalarMinus + minusColumn * ldMinus;
    for (Index k = 0; k < mm; ++k) {
      for (Index j = 0; j <= k; ++j) {
        double d = 0.0;
        for (Index q = 0; q < nPlus; ++q) d += A[j + q * ldPlus] * A[k + q * ldPlus];
        for (Index q = 0; q < nMinus; ++q) d -= B[j + q * ldMinus] * B[k + q * ldMinus];
        M[j + k * mm] += y * d;
      }
    }
    plusColumn += nPlus;
    minusColumn += nMinus;
  }
}

}  // namespace barrier
